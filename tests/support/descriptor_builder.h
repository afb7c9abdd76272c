// Descriptors, the format's typed records of keyed values, written as the
// application writes them: for the tagged blocks that hold them ('lfx2',
// 'GdFl', ...).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/psd_builder.h"

namespace tk {

// A descriptor's value, its type's four characters and its bytes.
struct DescriptorItem {
    std::string key;
    Bytes typedValue;
};

DescriptorItem boolItem(const std::string &key, bool value);
DescriptorItem enumItem(const std::string &key, const std::string &type, const std::string &value);
DescriptorItem unitItem(const std::string &key, const std::string &unit, double value);
DescriptorItem doubleItem(const std::string &key, double value);
// A list of values, each a typed value as the other items hold it.
DescriptorItem listItem(const std::string &key, const std::vector<Bytes> &typedValues);
DescriptorItem objectItem(const std::string &key, const std::string &classId, const std::vector<DescriptorItem> &items);

// A descriptor: an empty name, its class and its items.
Bytes descriptor(const std::string &classId, const std::vector<DescriptorItem> &items);

}  // namespace tk
