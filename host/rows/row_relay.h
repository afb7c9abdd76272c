// A load on a thread of its own, its rows handed in chunks to a writer on
// the calling thread: the filter decodes the next rows while the writer
// takes the white out of these, or converts their colours. Hosts' callbacks
// stay on the thread that called them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "host/rows/row_stream.h"

namespace psdhost {

// Rows a relay holds at most: sixteen chunks of this many bytes (or of one
// row each, when a row is longer). Chunks small enough to stay in a core's
// cache between the two threads, and below the allocator's threshold for
// fresh pages: 256 KiB ones cost a load of 16 MiB a page fault a page, and
// more time than the overlap saved.
constexpr size_t kRelayChunkBytes = 64 * 1024;

// Fills the writer it is given (begin, rows, finish) and returns a load's
// status, or kWriterFailed with why set.
using RowProducer = std::function<int32_t(RowWriter &writer, std::string &why)>;

// Runs produce on another thread and its rows through writer here, with the
// status and reason that produce(writer, why) would have had. Where no
// thread can be started, it is exactly that call.
int32_t relayRows(const RowProducer &produce, RowWriter &writer, std::string &why,
                  size_t chunkBytes = kRelayChunkBytes);

}  // namespace psdhost
