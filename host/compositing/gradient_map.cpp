#include "host/compositing/gradient_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace psdhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The stops' values at t: the first's before it, the last's after, and
// between two the straight line from one to the other.
void stopsAt(const std::vector<GradientStop> &stops, double t, int count, float *out) {
    if (t <= stops.front().location) {
        std::copy(stops.front().value, stops.front().value + count, out);
        return;
    }
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t > stops[i].location) continue;
        const double span = stops[i].location - stops[i - 1].location;
        const double w = span > 0 ? (t - stops[i - 1].location) / span : 1;
        for (int c = 0; c < count; ++c)
            out[c] = static_cast<float>(stops[i - 1].value[c] + (stops[i].value[c] - stops[i - 1].value[c]) * w);
        return;
    }
    std::copy(stops.back().value, stops.back().value + count, out);
}

}  // namespace

// The canvas spans -size / scale to size / scale on each axis, the scale
// the gradient's times a side weighed by the angle, as psd-tools draws it.
GradientMap::GradientMap(const GradientFill &gradient, int64_t width, int64_t height)
    : g_(gradient), width_(width), height_(height) {
    const double ratio = std::fmod(std::fabs(gradient.angle), 90.0);
    scale_ = gradient.scale / 100.0 *
             ((90.0 - ratio) / 90.0 * static_cast<double>(width) + ratio / 90.0 * static_cast<double>(height));
    if (scale_ <= 0) scale_ = 1;
    theta_ = std::fmod(gradient.angle, 360.0) * kPi / 180.0;
}

double GradientMap::position(int64_t x, int64_t y) const {
    const auto axis = [this](int64_t i, int64_t size) {
        const double half = static_cast<double>(size) / scale_;
        return size > 1 ? -half + 2 * half * static_cast<double>(i) / static_cast<double>(size - 1) : 0.0;
    };
    const double X = axis(x, width_), Y = axis(y, height_);
    const double c = std::cos(theta_), s = std::sin(theta_);
    if (g_.kind == "Rdl ") return std::sqrt(X * X + Y * Y);
    if (g_.kind == "Angl") return std::fmod(std::fmod(180 * std::atan2(Y, X) / kPi + g_.angle, 360.0) + 360.0, 360.0) / 360;
    if (g_.kind == "Rflc") return std::fabs(c * X - s * Y);
    if (g_.kind == "Dmnd") return std::fabs(c * X - s * Y) + std::fabs(s * X + c * Y);
    return 0.5 * (c * X - s * Y + 1);
}

void GradientMap::colourAt(int64_t x, int64_t y, float *rgba) const {
    double t = std::min(1.0, std::max(0.0, position(x, y)));
    if (g_.reverse) t = 1 - t;
    stopsAt(g_.colours, t, 3, rgba);
    rgba[3] = 1.0f;
    if (!g_.opacities.empty()) stopsAt(g_.opacities, t, 1, rgba + 3);
}

}  // namespace psdhost
