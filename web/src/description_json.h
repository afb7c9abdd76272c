// The library's records as JSON text for the JavaScript side, which names
// their codes: one string crosses into JavaScript, not a field at a time.
#pragma once

#include <string>

#include "psdhost.h"

namespace psdweb {

// A document's description; its profile's bytes are not in it.
std::string documentJson(const PsdhostDocument &d);
// The layers, as psdhost_layers gives them, and why the list stopped short
// (empty: it did not).
std::string layersJson(const PsdhostLayer *layers, int32_t count, const char *stopped);

}  // namespace psdweb
