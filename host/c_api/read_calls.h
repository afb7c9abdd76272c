// The C interface's reads: a document's rows in blocks for a callback or
// into rows the caller keeps, and a document straight into a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/c_api/c_records.h"
#include "host/pipeline/document_pipeline.h"
#include "host/pipeline/document_rows.h"
#include "host/pipeline/kept_rows.h"

namespace psdhost {

// Where a read's rows go; stopped() tells the caller's stop from a failure.
class Destination : public KeptRows {
public:
    virtual bool stopped() const = 0;
    // Whether rows can be asked for again once written (kept()).
    virtual bool keepsRows() const = 0;
};

// Gathers rows into blocks for the caller's callback, in the machine's
// byte order.
std::unique_ptr<Destination> blockDestination(int32_t blockRows, PsdhostRowsCallback callback, void *user);

// 8-bit RGB, or RGBA where there is transparency, when RGB is asked for.
TargetKind targetOf(const RowFormat &from, uint32_t flags);
// The rows a read with these flags delivers: the document's own kind, or
// 8-bit RGB where RGB is asked for.
RowFormat deliveredKindOf(const Description &d, uint32_t flags);
// What a read with these flags asks of the pipeline.
RowsWanted rowsWantedOf(const Description &d, uint32_t flags, bool srgb);
// A 32-bit document's light as the floats it stores, where asked for and
// no 8-bit RGB is: its rows then are floats, in the light's own kind.
void keepStoredLight(Description &d, uint32_t flags);

// PSDHOST_OK with the limits taken, or what is wrong with a read's arguments.
int32_t takeReadArguments(const PsdhostLimits *limits, uint32_t flags, const PsdhostDocument *described, Limits &l,
                          char *why, size_t whySize);
// The pipeline's failure as a status and its line.
int32_t failedAs(const PipelineFailure &failure, char *why, size_t whySize);
// How a read of the C interface opens a document.
OpenChoices openChoices(const Limits &l, uint32_t flags, Reach reach, bool checkColours);
// What a read's end says: the caller's stop, a failure, or done.
int32_t readEnd(const Destination &destination, uint32_t flags, bool done, const PipelineFailure &failure, char *why,
                size_t whySize);

int32_t readInBlocks(PsdhostLibrary &library, const char *path, const PsdhostLimits *limits, uint32_t flags,
                     int32_t blockRows, PsdhostRowsCallback rows, void *user, PsdhostDocument *described, char *why,
                     size_t whySize);
int32_t readInPlace(PsdhostLibrary &library, const char *path, const PsdhostLimits *limits, uint32_t flags,
                    PsdhostRowPlace place, void *user, PsdhostDocument *described, char *why, size_t whySize);
int32_t writePng(PsdhostLibrary &library, const char *document, const char *png, const PsdhostLimits *limits,
                 uint32_t flags, uint32_t threads, char *why, size_t whySize);

}  // namespace psdhost
