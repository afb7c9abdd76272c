/*
 * Turns the library's document and layer records into JSON text. Both public functions fill a
 * JsonObject through chained calls, and every field passes through raw(), which alone places
 * braces, commas and keys. The layer list is built as one finished object per layer, joined into
 * an array that goes into an outer object as ready JSON.
 */
#include "description_json.h"

#include <cstdio>
#include <cstring>

namespace psdweb {

namespace {

// A JSON object written field by field; texts are the library's UTF-8.
class JsonObject {
public:
    // 17 significant digits let a double read back exactly, while whole numbers stay plain: 1920
    // gives 1920. The value must be finite, as JSON has no form for nan or inf.
    JsonObject &number(const char *key, double v) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.17g", v);
        return raw(key, digits);
    }
    JsonObject &flag(const char *key, bool v) { return raw(key, v ? "true" : "false"); }
    // Stops at a NUL or after `most` bytes, so a fixed array filled to its end needs no
    // terminator.
    JsonObject &text(const char *key, const char *v, size_t most) {
        std::string quoted = "\"";
        for (size_t i = 0; i < most && v[i] != '\0'; ++i) {
            // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and get escaped as
            // control characters.
            const auto c = static_cast<unsigned char>(v[i]);
            if (c == '"' || c == '\\') {
                quoted += '\\';
                quoted += char(c);
            } else if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                quoted += escaped;
            } else {
                quoted += char(c);
            }
        }
        return raw(key, (quoted + "\"").c_str());
    }
    JsonObject &bytes(const char *key, const uint8_t *v, size_t n) {
        std::string list = "[";
        for (size_t i = 0; i < n; ++i) list += (i ? "," : "") + std::to_string(v[i]);
        return raw(key, (list + "]").c_str());
    }
    // Nothing is escaped here: key and value must already be valid JSON. An empty body marks the
    // first field, which opens the brace.
    JsonObject &raw(const char *key, const char *value) {
        body_ += body_.empty() ? "{\"" : ",\"";
        body_ += key;
        body_ += "\":";
        body_ += value;
        return *this;
    }
    // The closing brace goes on a copy, so body_ stays open for more fields.
    std::string done() const { return body_.empty() ? "{}" : body_ + "}"; }

private:
    std::string body_;
};

}  // namespace

std::string documentJson(const PsdhostDocument &d) {
    JsonObject o;
    o.number("width", d.width).number("height", d.height).number("kind", d.kind).number("channels", d.channels);
    o.number("depth", d.bits_per_channel).text("colourMode", d.colour_mode, sizeof d.colour_mode);
    o.flag("compressed", d.compressed != 0).number("transparency", d.transparency);
    o.flag("hasComposite", d.has_composite != 0).text("notes", d.notes, sizeof d.notes).number("limit", d.limit);
    // The size counts colours of three bytes each: 256 gives 768 numbers, while 0, a negative size
    // or 257 gives an empty list.
    o.bytes("palette", d.palette, size_t(d.palette_size > 0 && d.palette_size <= 256 ? d.palette_size : 0) * 3);
    o.text("profileName", d.profile_name, sizeof d.profile_name).number("profileSize", d.profile_size);
    o.flag("profileIsSrgb", d.profile_is_srgb != 0);
    o.number("resolutionX", d.resolution_x).number("resolutionY", d.resolution_y);
    o.number("resolutionUnit", d.resolution_unit);
    return o.done();
}

// A count of 0 gives an empty array without reading `layers`; `stopped` must be a terminated
// string, never null, as its length is measured.
std::string layersJson(const PsdhostLayer *layers, int32_t count, const char *stopped) {
    std::string list = "[";
    for (int32_t i = 0; i < count; ++i) {
        const PsdhostLayer &l = layers[i];
        JsonObject o;
        o.number("index", l.index).number("parent", l.parent).number("depth", l.depth);
        o.text("name", l.name, sizeof l.name).text("kind", l.kind, sizeof l.kind);
        o.text("blendMode", l.blend_mode, sizeof l.blend_mode);
        o.number("top", l.top).number("left", l.left).number("bottom", l.bottom).number("right", l.right);
        o.number("opacity", l.opacity).number("fillOpacity", l.fill_opacity).flag("visible", l.visible != 0);
        o.flag("clipping", l.clipping != 0).flag("hasPixels", l.has_pixels != 0).flag("hasMask", l.has_mask != 0);
        o.flag("hasVectorMask", l.has_vector_mask != 0).number("id", l.id);
        list += (i ? "," : "") + o.done();
    }
    JsonObject all;
    return all.raw("layers", (list + "]").c_str()).text("stopped", stopped, std::strlen(stopped)).done();
}

}  // namespace psdweb
