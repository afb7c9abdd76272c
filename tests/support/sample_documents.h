// A small valid document of every kind the module reads, raw and packed,
// from the independent builder, for tests that run each through a path.
#pragma once

#include <ostream>
#include <vector>

#include "tests/support/doc_kind.h"
#include "tests/support/psd_builder.h"

namespace tk {

struct DocumentShape {
    const char *name;
    Kind kind;
    bool packed;
};

inline void PrintTo(const DocumentShape &s, std::ostream *os) { *os << s.name; }

// Every byte but the runs of 7 is random; rows are literal-packed.
Bytes document(const DocumentShape &s, int32_t width = 11, int32_t height = 5);

// Bytes before the image data: header, colour data, 6 bytes of resources,
// the section lengths and the compression word.
inline size_t frontPartSize(const DocumentShape &s) { return 30 + (s.kind == Kind::Indexed ? 768 : 0) + 4 + 6 + 4 + 2; }

extern const std::vector<DocumentShape> kDocuments;

}  // namespace tk
