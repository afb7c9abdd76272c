/*
 * Settles which of a caller's three forms of source is used and leaves a path to open. A path wins
 * over bytes, and bytes over the read callback; the latter two are copied into a SpooledDocument
 * whose path becomes the answer. The caller owns that spool and must keep it while it uses the
 * path, since destroying it closes the descriptor the path may lead through.
 */
#include "host/source_path.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "psd/format.h"

namespace psdhost {

namespace {

// Room for what precedes a merged image (resources, layers) beside eight
// bytes a pixel, the widest merged image.
constexpr uint64_t kFrontMatterRoom = uint64_t{64} << 20;
constexpr uint64_t kBytesAPixel = 8;

// The length is tested first, so input shorter than a signature is turned down without being
// compared.
bool startsAsDocument(const void *bytes, size_t length) {
    return length >= psd::kSignatureSize && psd::hasSignature(bytes, psd::kDocumentSignature);
}

int32_t spoolStream(const PsdhostSource &source, const Limits &limits, SpooledDocument &spool, std::string &why) {
    // A maxPixels of 0 lifts the limit. Otherwise 1,000,000 pixels allow 8,000,000 + 67,108,864 =
    // 75,108,864 bytes.
    const uint64_t most = limits.maxPixels == 0 ? UINT64_MAX : limits.maxPixels * kBytesAPixel + kFrontMatterRoom;
    std::vector<uint8_t> block(1 << 20);
    bool first = true;
    for (;;) {
        const size_t n = source.read(source.user, block.data(), block.size());
        if (n == 0) break;
        // This has to come before n is used: the signature check and append() would otherwise read
        // past the block's end.
        if (n > block.size()) {
            why = "the stream's read callback claimed more bytes than it was given room for";
            return PSDHOST_BAD_ARGUMENT;
        }
        if (first && !startsAsDocument(block.data(), n)) {
            why = "cannot read the document: not a Photoshop document";
            return PSDHOST_NOT_A_DOCUMENT;
        }
        first = false;
        // Tested before the append, so the spool does not grow past the limit; a stream of exactly
        // that many bytes still passes.
        if (spool.size() + n > most) {
            why = "refused: the stream goes on past " + std::to_string(most) +
                  " bytes, more than a document within the pixel limit holds";
            return PSDHOST_LIMIT;
        }
        if (!spool.append(block.data(), n)) {
            why = "cannot keep the document in a temporary file";
            return PSDHOST_WRITE_FAILED;
        }
    }
    if (first) {
        why = "cannot read the document: the stream is empty";
        return PSDHOST_NOT_A_DOCUMENT;
    }
    return PSDHOST_OK;
}

}  // namespace

int32_t pathOfSource(const PsdhostSource &source, const Limits &limits, std::unique_ptr<SpooledDocument> &spool,
                     std::string &path, std::string &why) {
    // The record must reach to the end of its user field before the fields after size are read; a
    // larger record is accepted.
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
    // Checked before the spool is made, so bytes that are no document cost no temporary file.
    if (source.bytes != nullptr && !startsAsDocument(source.bytes, source.length)) {
        why = "cannot read the document: not a Photoshop document";
        return PSDHOST_NOT_A_DOCUMENT;
    }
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
