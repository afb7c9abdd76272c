/*
 * Resolves a source in a fixed order of preference: a path is handed back unchecked, then bytes in
 * memory, then a stream. Bytes are served through MemoryDocument, falling back to a temporary file
 * when that cannot be made, while a stream goes to the temporary file block by block. Whatever
 * stands behind the returned name is owned by HeldSource, so the caller has to keep that alive for
 * as long as the name is in use.
 */
#include "host/c_api/source_path.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "host/document/document_extent.h"
#include "psd/format.h"

namespace psdhost {

namespace {

bool startsAsDocument(const void *bytes, size_t length) {
    return length >= psd::kSignatureSize && psd::hasSignature(bytes, psd::kDocumentSignature);
}

// Pulls blocks until the callback returns 0 or the bound says the document has ended.
int32_t spoolStream(const PsdhostSource &source, const Limits &limits, SpooledDocument &spool, std::string &why) {
    StreamBound bound(limits);
    std::vector<uint8_t> block(1 << 20);
    bool first = true;
    for (;;) {
        const size_t n = source.read(source.user, block.data(), block.size());
        if (n == 0) break;
        // A count above the block's 1 MiB would send the signature check, admit and append past
        // its end.
        if (n > block.size()) {
            why = "the stream's read callback claimed more bytes than it was given room for";
            return PSDHOST_BAD_ARGUMENT;
        }
        if (first && !startsAsDocument(block.data(), n)) {
            why = "cannot read the document: not a Photoshop document";
            return PSDHOST_NOT_A_DOCUMENT;
        }
        first = false;
        const size_t keep = bound.admit(block.data(), n);
        // Tested before the append, so the block that breaks the ceiling is not written.
        if (bound.overCeiling()) {
            why = bound.refusal();
            return PSDHOST_LIMIT;
        }
        if (!spool.append(block.data(), keep)) {
            why = "cannot keep the document in a temporary file";
            return PSDHOST_WRITE_FAILED;
        }
        if (keep < n) break;  // the document is whole: what follows it is never read
    }
    // Still true only when the very first read returned 0.
    if (first) {
        why = "cannot read the document: the stream is empty";
        return PSDHOST_NOT_A_DOCUMENT;
    }
    return PSDHOST_OK;
}

}  // namespace

int32_t pathOfSource(const PsdhostSource &source, const Limits &limits, const KernelCalls &kernel, HeldSource &held,
                     std::string &path, std::string &why) {
    // The record has to reach through its user field before the others are read; a longer one
    // passes.
    if (source.size < offsetof(PsdhostSource, user) + sizeof source.user) {
        why = "a record whose size is too small for this library";
        return PSDHOST_BAD_ARGUMENT;
    }
    if (source.path != nullptr) {
        path = source.path;
        return PSDHOST_OK;
    }
    if (source.bytes == nullptr && source.read == nullptr) {
        why = "a source with no path, bytes or stream";
        return PSDHOST_BAD_ARGUMENT;
    }
    if (source.bytes != nullptr && !startsAsDocument(source.bytes, source.length)) {
        why = "cannot read the document: not a Photoshop document";
        return PSDHOST_NOT_A_DOCUMENT;
    }
    if (source.bytes != nullptr) {
        held.memory = std::make_unique<MemoryDocument>(kernel, source.bytes, source.length);
        // On failure control drops out of this block to the spool below, which takes the same
        // bytes.
        if (held.memory->made()) {
            path = held.memory->name();
            return PSDHOST_OK;
        }
    }
    std::unique_ptr<SpooledDocument> &spool = held.spool;
    spool = std::make_unique<SpooledDocument>();
    if (!spool->made(why)) return PSDHOST_WRITE_FAILED;
    if (source.bytes != nullptr && !spool->append(source.bytes, source.length)) {
        why = "cannot keep the document in a temporary file";
        return PSDHOST_WRITE_FAILED;
    }
    if (source.bytes == nullptr) {
        const int32_t status = spoolStream(source, limits, *spool, why);
        if (status != PSDHOST_OK) return status;
    }
    path = spool->path();
    return PSDHOST_OK;
}

}  // namespace psdhost
