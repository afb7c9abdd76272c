/*
 * Parses a block of big-endian bytes into a tree of DescriptorValue by recursive descent.
 * readDescriptor sets a Reader at the first byte; descriptor takes the name, class and item count,
 * then a key and a value for each item, and value calls descriptor or itself again for objects and
 * lists. The reads share one cursor that only moves forward, so fields must be read in their
 * stored order, and a failure in one ends the whole parse. get and numberOr look things up in the
 * finished tree.
 */
#include "host/layers/descriptor.h"

#include <cmath>
#include <cstring>

#include "host/layers/layer_names.h"
#include "psd/format.h"

namespace psdhost {

namespace {

// Objects within objects a descriptor may nest: deeper is no real one.
constexpr int kDeepest = 16;

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool u32(uint32_t &v) {
        if (size_ - at_ < 4) return false;
        v = psd::readBe32(data_ + at_);
        at_ += 4;
        return true;
    }
    // Hands back a pointer into the caller's data, not a copy, and leaves the cursor where it was
    // on failure.
    bool bytes(size_t n, const uint8_t *&p) {
        if (size_ - at_ < n) return false;
        p = data_ + at_;
        at_ += n;
        return true;
    }
    // A key or class: its length, or 0 and four characters.
    bool key(std::string &k) {
        uint32_t length = 0;
        if (!u32(length)) return false;
        const uint8_t *p = nullptr;
        // A length of 0 followed by "Opct" gives "Opct"; a length of 10 takes the ten characters
        // of "linearBurn".
        const size_t n = length == 0 ? 4 : length;
        if (!bytes(n, p)) return false;
        k.assign(reinterpret_cast<const char *>(p), n);
        return true;
    }
    bool unicode(std::string &text) {
        uint32_t units = 0;
        const uint8_t *p = nullptr;
        // The count is compared with half the bytes left before it is doubled, so the product
        // cannot overflow.
        if (!u32(units) || units > (size_ - at_) / 2 || !bytes(size_t{units} * 2, p)) return false;
        text = utf8FromUtf16Be(p, units);
        return true;
    }
    bool number(double &v) {
        const uint8_t *p = nullptr;
        if (!bytes(8, p)) return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
        std::memcpy(&v, &bits, 8);
        // An infinity or NaN becomes 0 and the read goes on, so later arithmetic sees finite
        // numbers only.
        if (!std::isfinite(v)) v = 0;
        return true;
    }

    bool descriptor(DescriptorValue &out, int depth) {
        std::string name, classId;
        uint32_t count = 0;
        // The name is read only to move past it; the class is kept in text.
        if (depth > kDeepest || !unicode(name) || !key(classId) || !u32(count)) return false;
        out.kind = DescriptorValue::Kind::Object;
        out.text = classId;
        for (uint32_t i = 0; i < count; ++i) {
            std::string k;
            DescriptorValue v;
            if (!key(k) || !value(v, depth)) return false;
            out.items.emplace_back(std::move(k), std::move(v));
        }
        return true;
    }

    bool value(DescriptorValue &v, int depth) {
        const uint8_t *type = nullptr;
        if (!bytes(4, type)) return false;
        const auto is = [&](const char *t) { return std::memcmp(type, t, 4) == 0; };
        // The comma sets the kind first, then returns whether the number could be read.
        if (is("doub")) return v.kind = DescriptorValue::Kind::Number, number(v.number);
        if (is("UntF")) {
            const uint8_t *unit = nullptr;
            if (!bytes(4, unit) || !number(v.number)) return false;
            v.text.assign(reinterpret_cast<const char *>(unit), 4);
            return v.kind = DescriptorValue::Kind::Number, true;
        }
        if (is("long")) {
            uint32_t n = 0;
            if (!u32(n)) return false;
            v.kind = DescriptorValue::Kind::Integer;
            // Through int32_t to keep the sign: FF FF FF FF becomes -1, not 4294967295.
            v.integer = static_cast<int32_t>(n);
            return true;
        }
        if (is("comp")) {
            uint32_t high = 0, low = 0;
            if (!u32(high) || !u32(low)) return false;
            v.kind = DescriptorValue::Kind::Integer;
            v.integer = static_cast<int64_t>((uint64_t{high} << 32) | low);
            return true;
        }
        if (is("bool")) {
            const uint8_t *b = nullptr;
            if (!bytes(1, b)) return false;
            v.kind = DescriptorValue::Kind::Boolean;
            v.boolean = *b != 0;
            return true;
        }
        if (is("enum")) {
            std::string typeId;
            return v.kind = DescriptorValue::Kind::Enumeration, key(typeId) && key(v.text);
        }
        if (is("TEXT")) return v.kind = DescriptorValue::Kind::Text, unicode(v.text);
        if (is("Objc") || is("GlbO")) return descriptor(v, depth + 1);
        if (is("VlLs")) {
            uint32_t count = 0;
            // An item takes at least the 4 bytes of its type, so a count above the bytes left
            // cannot be genuine.
            if (!u32(count) || count > size_ - at_) return false;
            v.kind = DescriptorValue::Kind::List;
            for (uint32_t i = 0; i < count; ++i) {
                DescriptorValue item;
                if (!value(item, depth + 1)) return false;
                v.list.push_back(std::move(item));
            }
            return true;
        }
        if (is("tdta") || is("alis")) {
            uint32_t length = 0;
            const uint8_t *skipped = nullptr;
            // The kind stays None, yet the item still enters the tree under its key.
            return u32(length) && bytes(length, skipped);
        }
        if (is("type") || is("GlbC")) {
            std::string name, classId;
            return unicode(name) && key(classId);
        }
        // An unknown type has no length to skip by, so the next item cannot be found.
        return false;  // 'obj ' references and the rest: none a fill needs
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

const DescriptorValue *DescriptorValue::get(const std::string &key) const {
    // Where a key occurs twice, the first one wins.
    for (const auto &[k, v] : items)
        if (k == key) return &v;
    return nullptr;
}

double DescriptorValue::numberOr(const std::string &key, double otherwise) const {
    const DescriptorValue *v = get(key);
    if (v == nullptr) return otherwise;
    // The unit in text is not looked at: 50 percent and 50 pixels both give 50.
    if (v->kind == Kind::Number) return v->number;
    if (v->kind == Kind::Integer) return static_cast<double>(v->integer);
    return otherwise;
}

bool readDescriptor(const uint8_t *data, size_t size, DescriptorValue &out) {
    Reader reader(data, size);
    // Items are appended to out, so pass a fresh value; after a failure it may hold those read so
    // far.
    return reader.descriptor(out, 0);
}

}  // namespace psdhost
