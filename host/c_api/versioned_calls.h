// The calls whose form changed since 1.0. On ELF systems their current
// forms are defined under names of their own and exported as the default
// version (PSDHOST_1.1) of the public names, beside the 1.0 forms
// (PSDHOST_1); elsewhere (Windows, WebAssembly), which has no symbol
// versions, they are defined under the public names.
#pragma once

#include "host/c_api/psdhost.h"

#if defined(__ELF__)
#define PSDHOST_CURRENT(name) name##_current
#define PSDHOST_CURRENT_API __attribute__((visibility("default")))
#else
#define PSDHOST_CURRENT(name) name
#define PSDHOST_CURRENT_API PSDHOST_API
#endif

extern "C" {

PSDHOST_CURRENT_API void PSDHOST_CURRENT(psdhost_default_limits)(PsdhostLimits *limits);
PSDHOST_CURRENT_API int32_t PSDHOST_CURRENT(psdhost_describe)(PsdhostLibrary *library, const char *path,
                                                              const PsdhostLimits *limits, PsdhostDocument *out,
                                                              char *why, size_t whySize);
PSDHOST_CURRENT_API int32_t PSDHOST_CURRENT(psdhost_read)(PsdhostLibrary *library, const char *path,
                                                          const PsdhostLimits *limits, uint32_t flags,
                                                          int32_t blockRows, PsdhostRowsCallback rows, void *user,
                                                          PsdhostDocument *described, char *why, size_t whySize);
PSDHOST_CURRENT_API int32_t PSDHOST_CURRENT(psdhost_write)(PsdhostLibrary *library, const char *path,
                                                           const PsdhostLimits *limits, int32_t width, int32_t height,
                                                           int32_t kind, const uint8_t *palette, int32_t paletteSize,
                                                           PsdhostRowCallback row, void *user, char *why,
                                                           size_t whySize);
}
