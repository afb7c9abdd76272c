#include "host/compositing/shape_stroke.h"

#include <algorithm>
#include <cmath>

namespace psdhost {

namespace {

// Where two edges meet so sharply that a mitre would reach more than four
// times the distance moved (1 + cos of the turn below 2 / 4 squared), the
// corner is cut square instead.
constexpr double kSharpestMitre = 2.0 / 16.0;

double twiceArea(const Outline &o) {
    double sum = 0;
    for (size_t i = 0; i < o.size(); ++i) {
        const PathPoint &a = o[i], &b = o[(i + 1) % o.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

// The outline without repeated points, turned so that its area is
// positive: each edge's outward normal is then (dy, -dx).
Outline normalised(const Outline &o) {
    Outline points;
    for (const PathPoint &p : o)
        if (points.empty() || p.x != points.back().x || p.y != points.back().y) points.push_back(p);
    while (points.size() > 1 && points.front().x == points.back().x && points.front().y == points.back().y)
        points.pop_back();
    if (twiceArea(points) < 0) std::reverse(points.begin(), points.end());
    return points;
}

PathPoint outwardNormal(const PathPoint &a, const PathPoint &b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    return {dy / length, -dx / length};
}

// The outline moved `by` pixels outwards (inwards where negative).
// Invariant: points holds no two equal neighbours, so every edge has a
// length and a normal.
Outline moved(const Outline &points, double by) {
    Outline out;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const PathPoint &p = points[i];
        const PathPoint a = outwardNormal(points[(i + n - 1) % n], p), b = outwardNormal(p, points[(i + 1) % n]);
        const double turn = 1 + a.x * b.x + a.y * b.y;
        if (turn >= kSharpestMitre) {
            out.push_back({p.x + by * (a.x + b.x) / turn, p.y + by * (a.y + b.y) / turn});
        } else {
            out.push_back({p.x + by * a.x, p.y + by * a.y});
            out.push_back({p.x + by * b.x, p.y + by * b.y});
        }
    }
    return out;
}

// The rings of every outline, each its outline moved out and, turned the
// other way, moved in: by non-zero winding, what lies between.
std::vector<Outline> ringsOf(const VectorPath &path, int64_t width, int64_t height, double reach) {
    std::vector<Outline> rings;
    for (const Outline &outline : outlinesOf(path, width, height)) {
        const Outline points = normalised(outline);
        if (points.size() < 2) continue;
        rings.push_back(moved(points, reach));
        Outline inner = moved(points, -reach);
        std::reverse(inner.begin(), inner.end());
        rings.push_back(std::move(inner));
    }
    return rings;
}

double reachOf(const ShapeStroke &s) { return s.alignment == StrokeAlignment::Centre ? s.width / 2 : s.width; }

}  // namespace

bool strokeDrawn(const Layer &l) {
    if (!l.stroke.drawn || !l.vectorMask) return false;
    return std::all_of(l.vectorPath.subpaths.begin(), l.vectorPath.subpaths.end(),
                       [](const VectorSubpath &s) { return s.closed; });
}

bool strokeNotDrawn(const Layer &l) { return (l.stroke.drawn || l.stroke.notDrawn) && !strokeDrawn(l); }

void strokeOverFill(const float *strokeColour, float stroke, float fill, int colours, float *colour) {
    const float fillShare = colour[colours] * fill * (1 - stroke), alpha = stroke + fillShare;
    for (int c = 0; c < colours; ++c) colour[c] = alpha > 0 ? (strokeColour[c] * stroke + colour[c] * fillShare) / alpha : 0;
    colour[colours] = alpha;
}

StrokeCoverage::StrokeCoverage(const Layer &l, int64_t width, int64_t height)
    : stroke_(l.stroke), ring_(ringsOf(l.vectorPath, width, height, reachOf(l.stroke)), width),
      shape_(l.vectorPath, width, height), shapeRow_(static_cast<size_t>(width)) {}

void StrokeCoverage::row(int64_t y, float *out) {
    ring_.row(y, out);
    if (stroke_.alignment != StrokeAlignment::Centre) {
        shape_.row(y, shapeRow_.data());
        const bool inside = stroke_.alignment == StrokeAlignment::Inside;
        for (size_t x = 0; x < shapeRow_.size(); ++x) out[x] *= inside ? shapeRow_[x] : 1 - shapeRow_[x];
    }
    for (size_t x = 0; x < shapeRow_.size(); ++x) out[x] *= stroke_.opacity;
}

}  // namespace psdhost
