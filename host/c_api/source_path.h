// A C caller's document source as a name the filter can open: a path as
// it is, bytes in memory read where they are (spooled where the kernel or
// the system cannot), streams spooled, checked for a document's first
// bytes and, for streams, cut off where the pixel limit says no document
// goes on.
#pragma once

#include <memory>
#include <string>

#include "host/document/document_limits.h"
#include "host/c_api/psdhost.h"
#include "host/load/memory_document.h"
#include "host/system/spooled_document.h"

namespace psdhost {

// What a source's name stands for, kept while it is read.
struct HeldSource {
    std::unique_ptr<MemoryDocument> memory;
    std::unique_ptr<SpooledDocument> spool;
};

// PSDHOST_OK with the path to open; otherwise a status and the reason.
int32_t pathOfSource(const PsdhostSource &source, const Limits &limits, const KernelCalls &kernel, HeldSource &held,
                     std::string &path, std::string &why);

}  // namespace psdhost
