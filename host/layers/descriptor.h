// The format's descriptors (the structures that fills, effects and many
// blocks hold) read into a small tree, within the block's bytes and to a
// bounded depth: numbers, integers, booleans, enumerations, texts, objects
// and lists; other values are skipped by their lengths, or end the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace psdhost {

struct DescriptorValue {
    enum class Kind { None, Number, Integer, Boolean, Enumeration, Text, Object, List };
    Kind kind = Kind::None;
    double number = 0;      // 'doub', and 'UntF' (its unit's key in text)
    int64_t integer = 0;    // 'long', 'comp'
    bool boolean = false;   // 'bool'
    std::string text;       // 'TEXT' (UTF-8), an enumeration's value, an object's class, a unit's key ('#Pxl')
    std::vector<std::pair<std::string, DescriptorValue>> items;  // an object's, by key
    std::vector<DescriptorValue> list;                           // 'VlLs'

    // The item under the key, or null.
    const DescriptorValue *get(const std::string &key) const;
    double numberOr(const std::string &key, double otherwise) const;
};

// The descriptor at data (its name, class and items); false where the
// bytes end before it does or hold a value of no known kind.
bool readDescriptor(const uint8_t *data, size_t size, DescriptorValue &out);

}  // namespace psdhost
