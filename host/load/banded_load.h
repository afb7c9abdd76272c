// The merged image of an 8-bit RGB or grey PackBits document decoded a
// band of rows at a time by threads beside the caller's, which hands the
// rows to the writer in order. The filter decodes on one thread, and a
// tall document's decoding is most of a thumbnail's time. The rows, the
// rows before a damaged one and the status are those the filter gives.
#pragma once

#include <cstdint>
#include <string>

#include "host/load/psd_document.h"

namespace psdhost {

// Not a document to read in bands: the caller loads it as before.
constexpr int32_t kNotBanded = -1001;

struct BandChoices {
    unsigned workers = 0;         // threads beside the caller's; 0: as the processors allow
    int32_t bandRows = 0;         // rows a band; 0: some 128 KiB of rows
    int64_t leastBytes = 4 << 20; // smaller pictures do not repay the threads
};

// Loads the merged image into the writer (begin, every row, finish):
// FLT_SUCCESS, FLT_ERR_READ, FLT_ERR_NOMEM, kWriterFailed with why set, or
// kNotBanded before anything is written.
int32_t loadInBands(const std::string &path, const DocumentInfo &d, RowWriter &writer, std::string &why,
                    const BandChoices &choices = {});

}  // namespace psdhost
