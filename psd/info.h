#pragma once

#include "filter/flt.h"

namespace psd {

// Recognises a document in a file the host opened and describes it.
int32_t describeDocument(const FltInfoParams &params);

}  // namespace psd
