#include "psd/fixed_text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace flt {

void copyFixedText(char *destination, const char *text) {
#if defined(_WIN32)
    lstrcpyA(destination, text);
#else
    // Same contract as lstrcpyA: every byte up to and including the NUL.
    while ((*destination++ = *text++) != '\0') {
    }
#endif
}

}  // namespace flt
