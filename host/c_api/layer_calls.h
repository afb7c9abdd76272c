// The C interface's layers: the list a layer panel shows, and one layer's
// rows read as the merged image's are.
#pragma once

#include <cstdint>

#include "host/c_api/c_records.h"

namespace psdhost {

int32_t listLayers(const char *path, uint32_t flags, PsdhostLayer *layers, int32_t capacity, int32_t *count,
                   char *why, size_t whySize);
int32_t readLayer(PsdhostLibrary &library, const char *path, const PsdhostLimits *limits, int32_t index,
                  uint32_t flags, int32_t blockRows, PsdhostRowsCallback rows, void *user, PsdhostDocument *described,
                  char *why, size_t whySize);

}  // namespace psdhost
