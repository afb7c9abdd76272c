// Every temporary file this process has made and not yet removed or
// renamed into place, so that a signal that ends the process (an interrupt,
// a closed pipe) can remove them all on its way out.
#pragma once

#include <string>

namespace psdhost {

// Records a temporary path in a slot that the caller then owns until it
// forgets it; -1 when the table is full (the file is then removed on every
// ordinary way out, though not by a signal).
int rememberTemporary(const std::string &path);
// Frees the caller's slot; -1 is no slot.
void forgetTemporary(int slot);

// Removes every remembered file. Safe in a signal handler: it takes no lock,
// allocates nothing and calls only unlink.
void removeRememberedTemporaries();

}  // namespace psdhost
