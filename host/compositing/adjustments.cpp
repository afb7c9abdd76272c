#include "host/compositing/adjustments.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/colour/icc_profile.h"
#include "psd/format.h"

namespace psdhost {

namespace {

// The lightness threshold and the like weigh red, green and blue by the
// application's own round weights, not by Rec. 601's: its thresholds fall
// between the pixels these make.
float lightness(const float *c, int colours) {
    return colours == 3 ? 0.30f * c[0] + 0.59f * c[1] + 0.11f * c[2] : c[0];
}

class Invert : public Adjustment {
public:
    void apply(float *c, int colours) const override {
        for (int i = 0; i < colours; ++i) c[i] = 1 - c[i];
    }
};

// White where the lightness passes the level, in 8-bit levels, halfway
// points black.
class Threshold : public Adjustment {
public:
    explicit Threshold(float level) : level_(level) {}
    void apply(float *c, int colours) const override {
        const float v = lightness(c, colours) * 255.0f > level_ - 0.5f ? 1.0f : 0.0f;
        for (int i = 0; i < colours; ++i) c[i] = v;
    }

private:
    float level_;
};

// So many levels a channel. Of an 8-bit document, level v falls in step
// floor(v n / 256), and step k is level floor(k 255 / (n - 1)), as the
// application tables them; deeper samples take the steps' even spacing.
class Posterize : public Adjustment {
public:
    Posterize(int levels, bool eightBit) : levels_(static_cast<float>(std::max(2, levels))), eightBit_(eightBit) {}
    void apply(float *c, int colours) const override {
        for (int i = 0; i < colours; ++i) c[i] = eightBit_ ? tabled(c[i]) : even(c[i]);
    }

private:
    float even(float v) const { return std::min(levels_ - 1, std::floor(v * levels_)) / (levels_ - 1); }
    // A part in a hundred thousand keeps exact boundaries (v n a multiple
    // of 256) from falling a step short in floats.
    float tabled(float v) const {
        const float step = std::min(levels_ - 1, std::floor(v * 255.0f * levels_ / 256.0f + 1e-5f));
        return std::floor(step * 255.0f / (levels_ - 1) + 1e-5f) / 255.0f;
    }

    float levels_;
    bool eightBit_;
};

// The legacy brightness and contrast, in 8-bit levels about the block's
// mean: a contrast below 0 narrows the levels by (1 + c/100), then the
// brightness is added; from 0 up, the brightness is added first, then the
// levels widen by 1 / (1 - c/100), all of them past white or black at 100.
class LegacyBrightnessContrast : public Adjustment {
public:
    LegacyBrightnessContrast(float brightness, float contrast, float mean)
        : brightness_(brightness), contrast_(std::min(100.0f, std::max(-100.0f, contrast)) / 100.0f), mean_(mean) {}
    void apply(float *c, int colours) const override {
        for (int i = 0; i < colours; ++i) {
            const float v = c[i] * 255.0f;
            const float out = contrast_ < 0 ? (v - mean_) * (1 + contrast_) + mean_ + brightness_
                              : contrast_ >= 1 ? (v + brightness_ > mean_ ? 255.0f : 0.0f)
                                                 : (v + brightness_ - mean_) / (1 - contrast_) + mean_;
            c[i] = std::min(1.0f, std::max(0.0f, out / 255.0f));
        }
    }

private:
    float brightness_, contrast_, mean_;
};

// Hue and saturation's colourise: every pixel the block's hue and
// saturation at its own lightness ((max + min) / 2) made darker by (1 +
// l/100) or lighter towards white by l/100, then back to RGB as HSL is.
class Colourise : public Adjustment {
public:
    Colourise(float hue, float saturation, float lightness)
        : hue_(static_cast<float>(((static_cast<int>(hue) % 360 + 360) % 360) / 60.0)),
          saturation_(std::min(1.0f, std::max(0.0f, saturation / 100))),
          lightness_(std::min(1.0f, std::max(-1.0f, lightness / 100))) {}
    void apply(float *c, int colours) const override {
        if (colours != 3) return;
        float l = (std::max({c[0], c[1], c[2]}) + std::min({c[0], c[1], c[2]})) / 2;
        l = lightness_ < 0 ? l * (1 + lightness_) : l + (1 - l) * lightness_;
        const float chroma = (1 - std::fabs(2 * l - 1)) * saturation_;
        const float second = chroma * (1 - std::fabs(hue_ - 2 * std::floor(hue_ / 2) - 1));
        const int sector = static_cast<int>(hue_) % 6;
        static const int kOrder[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
        const float parts[3] = {chroma, second, 0};
        const float base = l - chroma / 2;
        for (int i = 0; i < 3; ++i) c[i] = base + parts[kOrder[sector][i]];
    }

private:
    float hue_, saturation_, lightness_;  // hue in sixths of the circle
};

// Input range, gamma and output range: the master record, then each
// channel's own.
struct LevelRecord {
    float inLow = 0, inHigh = 255, outLow = 0, outHigh = 255, gamma = 1;
    float map(float v) const {
        float x = (v * 255.0f - inLow) / std::max(1.0f, inHigh - inLow);
        x = std::min(1.0f, std::max(0.0f, x));
        x = std::pow(x, 1.0f / gamma);
        return (outLow + x * (outHigh - outLow)) / 255.0f;
    }
};

class Levels : public Adjustment {
public:
    explicit Levels(std::vector<LevelRecord> records) : records_(std::move(records)) {}
    void apply(float *c, int colours) const override {
        for (int i = 0; i < colours; ++i) {
            float v = c[i];
            if (records_.size() > static_cast<size_t>(i + 1)) v = records_[static_cast<size_t>(i + 1)].map(v);
            c[i] = records_[0].map(v);
        }
    }

private:
    std::vector<LevelRecord> records_;
};

bool readLevels(const std::vector<uint8_t> &data, std::vector<LevelRecord> &records) {
    // A version, then 29 records of five 16-bit numbers.
    for (size_t at = 2; at + 10 <= data.size() && records.size() < 4; at += 10) {
        LevelRecord r;
        r.inLow = psd::readBe16(&data[at]);
        r.inHigh = psd::readBe16(&data[at + 2]);
        r.outLow = psd::readBe16(&data[at + 4]);
        r.outHigh = psd::readBe16(&data[at + 6]);
        r.gamma = psd::readBe16(&data[at + 8]) / 100.0f;
        if (r.gamma <= 0 || r.inHigh > 255 || r.outHigh > 255) return false;
        records.push_back(r);
    }
    return !records.empty();
}

// Exposure in light: the colours' light scaled by two to the exposure,
// offset, then raised by the inverse of the gamma. The application takes
// 8- and 16-bit samples to light and back by a plain power (lightGammaOf),
// not by sRGB's curve: its results near black are that power's.
class Exposure : public Adjustment {
public:
    Exposure(float exposure, float offset, float gamma, float lightGamma)
        : scale_(std::pow(2.0f, exposure)), offset_(offset), gamma_(gamma > 0 ? gamma : 1.0f), light_(lightGamma) {}
    void apply(float *c, int colours) const override {
        for (int i = 0; i < colours; ++i) {
            float light = std::pow(std::max(0.0f, c[i]), light_);
            light = std::max(0.0f, light * scale_ + offset_);
            c[i] = std::min(1.0f, std::pow(light, 1.0f / (gamma_ * light_)));
        }
    }

private:
    float scale_, offset_, gamma_, light_;
};

// A curve through its points (input to output, 0 to 255) as a natural
// cubic spline, tabled at every input level and read between levels.
class CurveTable {
public:
    CurveTable() {
        for (int i = 0; i < 256; ++i) table_[i] = static_cast<float>(i) / 255.0f;
    }
    explicit CurveTable(std::vector<std::pair<double, double>> points) {
        std::sort(points.begin(), points.end());
        const size_t n = points.size();
        std::vector<double> second(n, 0.0);
        // The spline's second derivatives: a tridiagonal system, solved
        // down and back, zero at both ends.
        std::vector<double> u(n, 0.0);
        for (size_t i = 1; i + 1 < n; ++i) {
            const double h0 = points[i].first - points[i - 1].first, h1 = points[i + 1].first - points[i].first;
            if (h0 <= 0 || h1 <= 0) continue;
            const double sig = h0 / (h0 + h1), p = sig * second[i - 1] + 2;
            second[i] = (sig - 1) / p;
            const double slope = (points[i + 1].second - points[i].second) / h1 - (points[i].second - points[i - 1].second) / h0;
            u[i] = (6 * slope / (h0 + h1) - sig * u[i - 1]) / p;
        }
        for (size_t i = n - 1; i-- > 1;) second[i] = second[i] * second[i + 1] + u[i];
        for (int level = 0; level < 256; ++level) {
            const double x = level;
            double y = points.front().second;
            if (x >= points.back().first) {
                y = points.back().second;
            } else if (x > points.front().first) {
                size_t k = 1;
                while (k < n - 1 && points[k].first < x) ++k;
                const double h = points[k].first - points[k - 1].first;
                const double a = (points[k].first - x) / h, b = (x - points[k - 1].first) / h;
                y = a * points[k - 1].second + b * points[k].second +
                    ((a * a * a - a) * second[k - 1] + (b * b * b - b) * second[k]) * h * h / 6;
            }
            table_[level] = static_cast<float>(std::min(255.0, std::max(0.0, y)) / 255.0);
        }
    }
    float map(float v) const {
        const float x = std::min(1.0f, std::max(0.0f, v)) * 255.0f;
        const auto i = static_cast<int>(x);
        if (i >= 255) return table_[255];
        return table_[i] + (table_[i + 1] - table_[i]) * (x - static_cast<float>(i));
    }

private:
    float table_[256];
};

// The master curve after each channel's own.
class Curves : public Adjustment {
public:
    explicit Curves(std::vector<CurveTable> tables) : tables_(std::move(tables)) {}
    void apply(float *c, int colours) const override {
        for (int i = 0; i < colours; ++i) c[i] = tables_[0].map(tables_[static_cast<size_t>(i + 1)].map(c[i]));
    }

private:
    std::vector<CurveTable> tables_;  // the master, then one a channel
};

// A filler, a version, a map of the curves present (bit 0 the master, bit
// k channel k - 1) and each curve's points, output first.
bool readCurves(const std::vector<uint8_t> &d, std::vector<CurveTable> &tables) {
    if (d.size() < 7 || d[0] != 0 || psd::readBe16(&d[1]) != 1) return false;
    const uint32_t present = psd::readBe32(&d[3]);
    tables.assign(4, CurveTable());
    size_t at = 7;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((present & (1u << bit)) == 0) continue;
        if (at + 2 > d.size()) return false;
        const uint16_t count = psd::readBe16(&d[at]);
        at += 2;
        if (count < 2 || count > 19 || at + 4u * count > d.size()) return false;
        std::vector<std::pair<double, double>> points;
        for (uint16_t i = 0; i < count; ++i, at += 4)
            points.emplace_back(psd::readBe16(&d[at + 2]), psd::readBe16(&d[at]));
        if (bit < 4) tables[bit] = CurveTable(std::move(points));
    }
    return true;
}

float floatAt(const std::vector<uint8_t> &d, size_t at) {
    const uint32_t bits = psd::readBe32(&d[at]);
    float v = 0;
    std::memcpy(&v, &bits, 4);
    return std::isfinite(v) ? v : 0.0f;
}

bool isKey(const Layer &l, const char *key) { return std::memcmp(l.adjustment, key, 4) == 0; }

}  // namespace

float lightGammaOf(int16_t colourMode, const std::vector<uint8_t> &profile) {
    constexpr float kApplicationGamma = 2.2f;
    if (colourMode != psd::PSD_MODE_GRAYSCALE || profile.empty()) return kApplicationGamma;
    const float grey = iccFactsOf(profile).greyGamma;
    return grey > 0 ? grey : kApplicationGamma;
}

std::unique_ptr<Adjustment> adjustmentOf(const Layer &layer, int32_t depth, float lightGamma, std::string &missing) {
    const std::vector<uint8_t> &d = layer.adjustmentData;
    if (isKey(layer, "nvrt")) return std::make_unique<Invert>();
    if (isKey(layer, "thrs") && d.size() >= 2) return std::make_unique<Threshold>(psd::readBe16(d.data()));
    if (isKey(layer, "post") && d.size() >= 2) return std::make_unique<Posterize>(psd::readBe16(d.data()), depth == 8);
    // A version, then the exposure, offset and gamma as floats.
    if (isKey(layer, "expA") && d.size() >= 14)
        return std::make_unique<Exposure>(floatAt(d, 2), floatAt(d, 6), floatAt(d, 10), lightGamma);
    // Brightness, contrast and mean as signed 16-bit numbers. A layer made
    // by the current algorithm leaves them 0 and keeps its own elsewhere.
    if (isKey(layer, "brit") && d.size() >= 6 && psd::readBe16(&d[4]) != 0)
        return std::make_unique<LegacyBrightnessContrast>(static_cast<int16_t>(psd::readBe16(&d[0])),
                                                          static_cast<int16_t>(psd::readBe16(&d[2])),
                                                          static_cast<int16_t>(psd::readBe16(&d[4])));
    // Version 2: colourise on, a pad, its hue, saturation and lightness,
    // then the master's and six ranges' own, which are not drawn yet.
    if (isKey(layer, "hue2") && d.size() >= 10 && psd::readBe16(d.data()) == 2 && d[2] != 0)
        return std::make_unique<Colourise>(static_cast<int16_t>(psd::readBe16(&d[4])),
                                           static_cast<int16_t>(psd::readBe16(&d[6])),
                                           static_cast<int16_t>(psd::readBe16(&d[8])));
    std::vector<CurveTable> curves;
    if (isKey(layer, "curv") && readCurves(d, curves)) return std::make_unique<Curves>(std::move(curves));
    std::vector<LevelRecord> records;
    if (isKey(layer, "levl") && readLevels(d, records)) return std::make_unique<Levels>(std::move(records));
    static const std::pair<const char *, const char *> kNames[] = {
        {"curv", "curves"}, {"brit", "brightness and contrast"}, {"blnc", "colour balance"},
        {"blwh", "black and white"}, {"hue2", "hue and saturation"}, {"hue ", "hue and saturation"},
        {"mixr", "channel mixer"}, {"expA", "exposure"}, {"vibA", "vibrance"}, {"selc", "selective colour"},
        {"grdm", "gradient map"}, {"phfl", "photo filter"}, {"clrL", "colour lookup"}, {"levl", "levels"},
        {"thrs", "threshold"}, {"post", "posterize"}};
    missing = "adjustment layers";
    for (const auto &[key, name] : kNames)
        if (isKey(layer, key)) missing = std::string(name) + " adjustments";
    return nullptr;
}

}  // namespace psdhost
