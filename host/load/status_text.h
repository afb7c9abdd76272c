#pragma once

#include <cstdint>
#include <string>

namespace psdhost {

// "FLT_ERR_READ" and the like; "callback result" for other values.
const char *statusName(int32_t status);
// What the status means to someone running the tool.
const char *statusMeaning(int32_t status);

// "cannot read the document: the file ends before the document does, or
// could not be read": what failed and what the status means.
std::string failureOf(const std::string &what, int32_t status);

}  // namespace psdhost
