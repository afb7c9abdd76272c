// What the C interface's calls share: the library handle, the one line
// a call says, the caller's limits and records filled up to the size the
// caller gave, and the guard that keeps every exception from a C caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "host/c_api/psdhost.h"
#include "host/c_api/source_path.h"
#include "host/pipeline/document_description.h"
#include "host/system/spooled_document.h"

struct PsdhostLibrary {
    psdhost::FilterLibrary filter;
};

namespace psdhost {

// The text into the caller's buffer, cut to its size and ended with a zero.
void say(const std::string &text, char *why, size_t size);
int32_t fail(int32_t status, const std::string &text, char *why, size_t size);

// The caller's limits, of the size it says: fields past it keep their
// defaults. False for a size too small to hold the fields of 1.1.
bool limitsFrom(const PsdhostLimits *given, Limits &l);
int32_t limitCode(LimitHit hit);
// Whether the caller's record holds every field of 1.1.
bool fitsDocument(const PsdhostDocument *d);
int32_t kindCode(const RowFormat &f);
// 16-bit transparency, which 1.1 left out, is delivered to hosts that
// ask for it, so that rows never change kind under a host built before.
bool deepAlphaLeftOut(const Description &d, uint32_t flags);
int32_t transparencyCode(const Description &d, uint32_t flags);
// The rows a read delivers in the document's own kind: a fourth channel
// that is no transparency is left out, and 16-bit transparency unless
// asked for.
RowFormat ownKindOf(const Description &d, uint32_t flags);
// Fills the caller's record up to the size it gave, no byte further.
void fill(PsdhostDocument &caller, const Opened &o, const RowFormat &rows, uint32_t flags);
int32_t statusOf(Refusal r);

// Runs a call, turning anything it throws into a status and a line.
template <typename Call> int32_t guarded(char *why, size_t whySize, Call call) {
    try {
        return call();
    } catch (const std::bad_alloc &) {
        return fail(PSDHOST_NO_MEMORY, "out of memory", why, whySize);
    } catch (...) {
        return fail(PSDHOST_NO_MEMORY, "an unexpected failure", why, whySize);
    }
}

// Runs a call on the name a source is opened by: bytes in memory where they
// are, spooled where they must be.
template <typename Call>
int32_t withPathOf(const PsdhostLibrary &library, const PsdhostSource &source, const PsdhostLimits *limits, char *why,
                   size_t whySize, Call call) {
    Limits l;
    if (!limitsFrom(limits, l))
        return fail(PSDHOST_BAD_ARGUMENT, "a record whose size is too small for this library", why, whySize);
    return guarded(why, whySize, [&]() -> int32_t {
        HeldSource held;
        std::string path, reason;
        const int32_t status = pathOfSource(source, l, library.filter.kernel, held, path, reason);
        if (status != PSDHOST_OK) return fail(status, reason, why, whySize);
        return call(path);
    });
}

}  // namespace psdhost
