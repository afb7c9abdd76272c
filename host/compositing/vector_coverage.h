// A vector mask drawn row by row: how much of each pixel of a canvas row
// its path covers, anti-aliased, its subpaths combined as their operations
// say. The path is flattened once into line segments, sorted by where they
// start down the canvas; a row costs the segments that cross it, as rows
// are asked for from the top down.
#pragma once

#include <cstdint>
#include <vector>

#include "host/layers/layer_record.h"

namespace psdhost {

struct PathPoint {
    double x, y;
};
// A closed outline of line segments, each point joined to the next and
// the last to the first, in the canvas's pixels.
using Outline = std::vector<PathPoint>;

// Each subpath's outline, its curves flattened as they are drawn.
std::vector<Outline> outlinesOf(const VectorPath &path, int64_t width, int64_t height);

// The box a path's outline spans on a canvas of width x height pixels
// (left, top, right, bottom), its curves followed as they are drawn; false
// for a path that spans no area.
bool pathBounds(const VectorPath &path, int64_t width, int64_t height, double box[4]);

class VectorCoverage {
public:
    VectorCoverage(const VectorPath &path, int64_t width, int64_t height);
    // The area the outlines enclose together, by non-zero winding.
    VectorCoverage(const std::vector<Outline> &outlines, int64_t width);
    // Coverage from 0 to 1 of canvas row y's pixels, width of them.
    void row(int64_t y, float *out);

private:
    struct Segment {
        double x0, y0, x1, y1;
    };
    struct Component {
        int16_t operation;
        std::vector<Segment> segments;  // by their top, once the path is flattened
        size_t next = 0;                // the first segment not yet taken into active
        std::vector<size_t> active;     // the segments that may cross the rows from here on
    };
    void sortSegments();
    void coverageOf(Component &c, int64_t y, float *out);
    void advance(Component &c, int64_t y);

    bool invert_ = false, startFilled_ = false;
    int64_t width_;
    std::vector<Component> components_;
    std::vector<float> plane_;
    std::vector<std::pair<double, int>> crossings_;
    int64_t lastRow_ = -1;
};

}  // namespace psdhost
