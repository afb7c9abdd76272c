// A vector mask drawn row by row: how much of each pixel of a canvas row
// its path covers, anti-aliased, its subpaths combined as their operations
// say. The path is flattened once into line segments; a row costs its
// segments, whatever the canvas's height.
#pragma once

#include <cstdint>
#include <vector>

#include "host/layers/layer_record.h"

namespace psdhost {

class VectorCoverage {
public:
    VectorCoverage(const VectorPath &path, int64_t width, int64_t height);
    // Coverage from 0 to 1 of canvas row y's pixels, width of them.
    void row(int64_t y, float *out);

private:
    struct Segment {
        double x0, y0, x1, y1;
    };
    struct Component {
        int16_t operation;
        std::vector<Segment> segments;
    };
    void coverageOf(const Component &c, int64_t y, float *out);

    const VectorPath &path_;
    int64_t width_;
    std::vector<Component> components_;
    std::vector<float> plane_;
    std::vector<std::pair<double, int>> crossings_;
};

}  // namespace psdhost
