/*
 * Serialises descriptors to big-endian bytes, from the inside out. Each item function pairs a key
 * with a value that opens with its four-character type, and descriptor() sets the items behind a
 * name, a class and a count. Lists and objects take values or items already built, so nesting
 * needs no state beyond the bytes returned.
 */
#include "tests/support/descriptor_builder.h"

#include <cstdint>
#include <cstring>

namespace tk {

namespace {

// A key or class id: four characters after a length of 0, else its length
// and its characters.
void appendKey(Bytes &out, const std::string &key) {
    // "Objc" is written as 0 and its characters, "layer" as 5 and its characters.
    appendBe32(out, key.size() == 4 ? 0 : static_cast<uint32_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
}

void appendDouble(Bytes &out, double v) {
    uint64_t bits = 0;
    // Copies the bit pattern; writing the high half first then gives big-endian order on any host.
    // 1.0 becomes 3FF00000 00000000.
    std::memcpy(&bits, &v, 8);
    appendBe32(out, static_cast<uint32_t>(bits >> 32));
    appendBe32(out, static_cast<uint32_t>(bits));
}

Bytes typed(const char *type) { return Bytes(type, type + 4); }

}  // namespace

DescriptorItem boolItem(const std::string &key, bool value) {
    Bytes v = typed("bool");
    v.push_back(value ? 1 : 0);
    return {key, v};
}

DescriptorItem enumItem(const std::string &key, const std::string &type, const std::string &value) {
    Bytes v = typed("enum");
    appendKey(v, type);
    appendKey(v, value);
    return {key, v};
}

DescriptorItem unitItem(const std::string &key, const std::string &unit, double value) {
    Bytes v = typed("UntF");
    // The unit goes without a length, so it must have exactly four characters.
    v.insert(v.end(), unit.begin(), unit.end());
    appendDouble(v, value);
    return {key, v};
}

DescriptorItem doubleItem(const std::string &key, double value) {
    Bytes v = typed("doub");
    appendDouble(v, value);
    return {key, v};
}

DescriptorItem listItem(const std::string &key, const std::vector<Bytes> &typedValues) {
    Bytes v = typed("VlLs");
    appendBe32(v, static_cast<uint32_t>(typedValues.size()));
    // List elements carry a type but no key.
    for (const Bytes &value : typedValues) v.insert(v.end(), value.begin(), value.end());
    return {key, v};
}

DescriptorItem objectItem(const std::string &key, const std::string &classId, const std::vector<DescriptorItem> &items) {
    Bytes v = typed("Objc");
    const Bytes body = descriptor(classId, items);
    v.insert(v.end(), body.begin(), body.end());
    return {key, v};
}

Bytes descriptor(const std::string &classId, const std::vector<DescriptorItem> &items) {
    Bytes out;
    appendBe32(out, 1);  // a name of one UTF-16 unit, a terminating 0
    out.push_back(0), out.push_back(0);
    appendKey(out, classId);
    appendBe32(out, static_cast<uint32_t>(items.size()));
    for (const DescriptorItem &item : items) {
        appendKey(out, item.key);
        out.insert(out.end(), item.typedValue.begin(), item.typedValue.end());
    }
    return out;
}

}  // namespace tk
