#include "host/compositing/gradient_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace psdhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The stops' values at t: the first's before it, the last's after, and
// between two a blend from one to the other. A smooth gradient eases the
// blend halfway from a straight line to smoothstep's curve at full
// smoothness: the application's two-stop gradients so measured lie within
// a percent of it.
void stopsAt(const std::vector<GradientStop> &stops, double t, double smoothness, int count, float *out) {
    if (t <= stops.front().location) {
        std::copy(stops.front().value, stops.front().value + count, out);
        return;
    }
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t > stops[i].location) continue;
        const double span = stops[i].location - stops[i - 1].location;
        double w = span > 0 ? (t - stops[i - 1].location) / span : 1;
        w += smoothness / 2 * (w * w * (3 - 2 * w) - w);
        for (int c = 0; c < count; ++c)
            out[c] = static_cast<float>(stops[i - 1].value[c] + (stops[i].value[c] - stops[i - 1].value[c]) * w);
        return;
    }
    std::copy(stops.back().value, stops.back().value + count, out);
}

}  // namespace

// The gradient's line runs through the box's centre at its angle, as long
// as the box is across that way (|w cos| + |h sin|) times the scale; a
// pixel's place is its top left corner's along that line (the
// application's gradients match so, not at pixels' centres), or for the
// shapes centred on it, its distance over half the line's length.
GradientMap::GradientMap(const GradientFill &gradient, const double box[4])
    : g_(gradient), centreX_((box[0] + box[2]) / 2), centreY_((box[1] + box[3]) / 2) {
    const double theta = std::fmod(gradient.angle, 360.0) * kPi / 180.0;
    cos_ = std::cos(theta), sin_ = std::sin(theta);
    length_ = gradient.scale / 100.0 * (std::fabs((box[2] - box[0]) * cos_) + std::fabs((box[3] - box[1]) * sin_));
    if (!(length_ > 0)) length_ = 1;
}

double GradientMap::position(int64_t x, int64_t y) const {
    // Up the canvas is the angle's positive side.
    const double X = static_cast<double>(x) - centreX_, Y = centreY_ - static_cast<double>(y);
    const double c = cos_, s = sin_;
    const double along = c * X + s * Y, across = c * Y - s * X, half = length_ / 2;
    if (g_.kind == "Rdl ") return std::sqrt(X * X + Y * Y) / half;
    if (g_.kind == "Angl") return std::fmod(std::fmod(180 * std::atan2(-Y, X) / kPi + g_.angle, 360.0) + 360.0, 360.0) / 360;
    if (g_.kind == "Rflc") return std::fabs(along) / half;
    if (g_.kind == "Dmnd") return (std::fabs(along) + std::fabs(across)) / half;
    return 0.5 + along / length_;
}

void GradientMap::colourAt(int64_t x, int64_t y, float *rgba) const {
    double t = std::min(1.0, std::max(0.0, position(x, y)));
    if (g_.reverse) t = 1 - t;
    stopsAt(g_.colours, t, g_.smoothness, 3, rgba);
    rgba[3] = 1.0f;
    if (!g_.opacities.empty()) stopsAt(g_.opacities, t, g_.smoothness, 1, rgba + 3);
}

}  // namespace psdhost
