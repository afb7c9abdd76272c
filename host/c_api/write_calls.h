// The C interface's write: the caller's rows, asked for by index, saved
// as a document through a temporary name.
#pragma once

#include <cstdint>

#include "host/c_api/c_records.h"

namespace psdhost {

int32_t write(PsdhostLibrary &library, const char *path, const PsdhostLimits *limits, int32_t width, int32_t height,
              int32_t kind, const uint8_t *palette, int32_t paletteSize, PsdhostRowCallback row, void *user, char *why,
              size_t whySize);

}  // namespace psdhost
