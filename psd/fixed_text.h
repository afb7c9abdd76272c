// Copies the module's fixed texts ("Run Length", the signature) into the
// host's records and the document header.
#pragma once

namespace flt {

// Copies text with its terminating NUL, as the Windows kernel's lstrcpyA does.
void copyFixedText(char *destination, const char *text);

}  // namespace flt
