/*
 * Turns vector paths into anti-aliased coverage, one canvas row at a time. Curves are flattened
 * into line segments, grouped into components and sorted by their upper end, so that a walk down
 * the canvas keeps only the segments near the current row. Each component is rasterised by itself
 * into a shared plane, then combined with the row so far by its operation. The walk's state lives
 * in the object, so asking for a row changes it, and rows asked for from the top down cost least.
 */
#include "host/compositing/vector_coverage.h"

#include <algorithm>
#include <cmath>

namespace psdhost {

namespace {

// Samples a pixel row is cut into, down: coverage within a row is exact
// across and four-fold down.
constexpr int kSubrows = 4;
// Line segments a Bezier curve is flattened into.
constexpr int kCurveSteps = 16;

using Point = PathPoint;

// At t = 1 every term but the last vanishes, so a curve ends exactly on its knot, where the next
// one starts, and the outline has no gap.
Point bezier(Point a, Point b, Point c, Point d, double t) {
    const double u = 1 - t;
    return {u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
            u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y};
}

// Each line segment of a subpath flattened on a canvas of w x h pixels,
// filled as if closed, as an open shape's fill is.
template <typename Take>
void flatten(const VectorSubpath &subpath, double w, double h, Take take) {
    const size_t n = subpath.knots.size();
    for (size_t i = 0; i < n; ++i) {
        // The last knot pairs with the first, which closes the outline.
        const VectorKnot &p = subpath.knots[i], &q = subpath.knots[(i + 1) % n];
        const Point a{p.anchorX * w, p.anchorY * h}, b{p.leavingX * w, p.leavingY * h};
        const Point c{q.precedingX * w, q.precedingY * h}, d{q.anchorX * w, q.anchorY * h};
        Point from = a;
        for (int s = 1; s <= kCurveSteps; ++s) {
            const Point to = bezier(a, b, c, d, static_cast<double>(s) / kCurveSteps);
            take(from, to);
            from = to;
        }
    }
}

}  // namespace

bool pathBounds(const VectorPath &path, int64_t width, int64_t height, double box[4]) {
    bool any = false;
    box[0] = box[1] = HUGE_VAL, box[2] = box[3] = -HUGE_VAL;
    for (const VectorSubpath &subpath : path.subpaths) {
        if (subpath.knots.size() < 2) continue;
        // Taking each segment's end is enough: the outline is closed, so every start is another
        // segment's end. The box is not clipped to the canvas.
        flatten(subpath, static_cast<double>(width), static_cast<double>(height), [&](Point, Point to) {
            box[0] = std::min(box[0], to.x), box[1] = std::min(box[1], to.y);
            box[2] = std::max(box[2], to.x), box[3] = std::max(box[3], to.y);
            any = true;
        });
    }
    return any && box[2] > box[0] && box[3] > box[1];
}

std::vector<Outline> outlinesOf(const VectorPath &path, int64_t width, int64_t height) {
    std::vector<Outline> outlines;
    for (const VectorSubpath &subpath : path.subpaths) {
        if (subpath.knots.size() < 2) continue;
        outlines.emplace_back();
        // Only starts are kept, 16 for each knot; the closing point is left for the user of the
        // outline to join.
        flatten(subpath, static_cast<double>(width), static_cast<double>(height),
                [&](Point from, Point) { outlines.back().push_back(from); });
    }
    return outlines;
}

VectorCoverage::VectorCoverage(const VectorPath &path, int64_t width, int64_t height)
    : invert_(path.invert), startFilled_(path.initialFill), width_(width),
      plane_(static_cast<size_t>(width)) {
    for (const VectorSubpath &subpath : path.subpaths) {
        if (subpath.knots.size() < 2) continue;
        // A merged subpath joins the component before it.
        if (subpath.operation != -1 || components_.empty()) components_.push_back({subpath.operation, {}, 0, {}});
        std::vector<Segment> &segments = components_.back().segments;
        flatten(subpath, static_cast<double>(width), static_cast<double>(height),
                [&](Point from, Point to) { segments.push_back({from.x, from.y, to.x, to.y}); });
    }
    sortSegments();
}

VectorCoverage::VectorCoverage(const std::vector<Outline> &outlines, int64_t width)
    : width_(width), plane_(static_cast<size_t>(width)) {
    // Operation 1 takes the default case in row, which over an empty row gives the coverage
    // itself.
    components_.push_back({1, {}, 0, {}});
    for (const Outline &outline : outlines)
        for (size_t i = 0; i < outline.size(); ++i) {
            const Point a = outline[i], b = outline[(i + 1) % outline.size()];
            components_.back().segments.push_back({a.x, a.y, b.x, b.y});
        }
    sortSegments();
}

void VectorCoverage::sortSegments() {
    for (Component &c : components_)
        std::sort(c.segments.begin(), c.segments.end(), [](const Segment &a, const Segment &b) {
            // Ordered by upper end, so advance can stop at the first segment that starts below the
            // row.
            return std::min(a.y0, a.y1) < std::min(b.y0, b.y1);
        });
}

// The segments that may cross row y on: those that start above its end,
// less those that end above its start. Rows asked for out of order start
// the walk again.
void VectorCoverage::advance(Component &c, int64_t y) {
    if (y < lastRow_) {
        c.next = 0;
        c.active.clear();
    }
    const auto top = static_cast<double>(y), bottom = static_cast<double>(y + 1);
    // After a jump down, segments of the skipped rows are added here and dropped again just below
    // if they have already ended.
    while (c.next < c.segments.size() && std::min(c.segments[c.next].y0, c.segments[c.next].y1) < bottom)
        c.active.push_back(c.next++);
    c.active.erase(std::remove_if(c.active.begin(), c.active.end(),
                                  [&](size_t i) { return std::max(c.segments[i].y0, c.segments[i].y1) <= top; }),
                   c.active.end());
}

// Non-zero winding at each of a row's sub-rows; each span between
// crossings adds its exact share of every pixel it covers.
void VectorCoverage::coverageOf(Component &c, int64_t y, float *out) {
    std::fill(out, out + width_, 0.0f);
    advance(c, y);
    for (int k = 0; k < kSubrows; ++k) {
        // The samples lie at 0.125, 0.375, 0.625 and 0.875 of the row's height.
        const double sy = static_cast<double>(y) + (k + 0.5) / kSubrows;
        crossings_.clear();
        for (const size_t i : c.active) {
            const Segment &s = c.segments[i];
            // One end counts as on the line and the other does not, so a vertex lying on a sample
            // is not counted twice where an edge runs on through it. Horizontal segments never
            // pass, which keeps the division below from dividing by zero.
            if ((s.y0 <= sy) == (s.y1 <= sy)) continue;
            const double x = s.x0 + (sy - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0);
            crossings_.emplace_back(x, s.y1 > s.y0 ? 1 : -1);
        }
        std::sort(crossings_.begin(), crossings_.end());
        int winding = 0;
        // Nothing is filled after the last crossing, because closed outlines bring the winding
        // back to zero there.
        for (size_t i = 0; i + 1 < crossings_.size(); ++i) {
            winding += crossings_[i].second;
            if (winding == 0) continue;
            const double x0 = std::max(0.0, crossings_[i].first);
            const double x1 = std::min(static_cast<double>(width_), crossings_[i + 1].first);
            // A span from 1.5 to 3.25 adds 0.125 to pixel 1, 0.25 to pixel 2 and 0.0625 to pixel
            // 3. Clipping to the canvas first keeps the pixel index within the row.
            for (double x = x0; x < x1;) {
                const auto pixel = static_cast<int64_t>(std::floor(x));
                const double end = std::min(x1, static_cast<double>(pixel + 1));
                out[pixel] += static_cast<float>((end - x) / kSubrows);
                x = end;
            }
        }
    }
}

void VectorCoverage::row(int64_t y, float *out) {
    // The initial fill counts only for a path without components; otherwise the row starts empty.
    std::fill(out, out + width_, startFilled_ && components_.empty() ? 1.0f : 0.0f);
    bool first = true;
    for (Component &c : components_) {
        coverageOf(c, y, plane_.data());
        for (int64_t x = 0; x < width_; ++x) {
            float &m = out[x];
            const float p = std::min(1.0f, plane_[static_cast<size_t>(x)]);
            switch (c.operation) {
            case 0: m = m + p - 2 * m * p; break;
            // A first component that subtracts or intersects works on a full canvas: with p =
            // 0.25, subtracting leaves 0.75 and intersecting 0.25. Half covers of 0.5 and 0.5
            // become 0.75 when united and 0.5 when excluded.
            case 2: m = std::max(0.0f, (first ? 1 - m : m) - p); break;
            case 3: m = (first ? 1 - m : m) * p; break;
            default: m = m + p - m * p; break;
            }
        }
        first = false;
    }
    if (invert_)
        for (int64_t x = 0; x < width_; ++x) out[x] = 1 - out[x];
    // Set after all components are done, since each compares y with the same previous row to
    // decide whether to restart.
    lastRow_ = y;
}

}  // namespace psdhost
