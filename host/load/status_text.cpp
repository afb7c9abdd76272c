/*
 * Turns the filter's status codes into text. One switch gives a code's own name and the other a
 * plain phrase, and failureOf joins that phrase to what was being attempted. Both switches return
 * string literals, so a caller may keep the pointers and must not free them.
 */
#include "host/load/status_text.h"

#include "filter/flt.h"

namespace psdhost {

// A value outside the listed codes is taken as one a callback returned, so a code added to the
// filter needs a case here and in statusMeaning.
const char *statusName(int32_t status) {
    switch (status) {
    case FLT_SUCCESS: return "FLT_SUCCESS";
    case FLT_ERR_NOMEM: return "FLT_ERR_NOMEM";
    case FLT_ERR_SEEK: return "FLT_ERR_SEEK";
    case FLT_ERR_WRITE: return "FLT_ERR_WRITE";
    case FLT_ERR_READ: return "FLT_ERR_READ";
    case FLT_ERR_NONAME: return "FLT_ERR_NONAME";
    case FLT_ERR_FORMAT: return "FLT_ERR_FORMAT";
    case FLT_ERR_OPEN: return "FLT_ERR_OPEN";
    case FLT_ERR_MODE: return "FLT_ERR_MODE";
    case FLT_ERR_CREATE: return "FLT_ERR_CREATE";
    case FLT_ERR_BPP: return "FLT_ERR_BPP";
    default: return "callback result";
    }
}

// The phrases have no capital or full stop because failureOf sets them after a colon.
const char *statusMeaning(int32_t status) {
    switch (status) {
    case FLT_SUCCESS: return "done";
    case FLT_ERR_NOMEM: return "not enough memory for the work buffers";
    case FLT_ERR_SEEK: return "a position in the file could not be reached";
    case FLT_ERR_WRITE: return "the file could not be written";
    case FLT_ERR_READ: return "the file ends before the document does, or could not be read";
    case FLT_ERR_NONAME: return "no file name was given";
    case FLT_ERR_FORMAT: return "not a Photoshop document of version 1";
    case FLT_ERR_OPEN: return "the file could not be opened";
    case FLT_ERR_MODE: return "a colour mode this filter does not read";
    case FLT_ERR_CREATE: return "the file could not be created";
    case FLT_ERR_BPP: return "a depth this filter does not read or write";
    default: return "stopped by the host";
    }
}

// The filter's own code names are for programs (info's JSON has them), not
// for a user's line.
std::string failureOf(const std::string &what, int32_t status) { return what + ": " + statusMeaning(status); }

}  // namespace psdhost
