#pragma once

#include <cstdint>

namespace psdhost {

// "FLT_ERR_READ" and the like; "callback result" for other values.
const char *statusName(int32_t status);
// What the status means to someone running the tool.
const char *statusMeaning(int32_t status);

}  // namespace psdhost
