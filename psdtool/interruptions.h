// What psdtool does when a signal would end it: the temporary files it made
// are removed, then it ends as the signal would have ended it, with the
// status shells expect (128 + the signal). A file-size limit is no signal
// to psdtool but a failed write, reported and cleaned up as any other.
#pragma once

namespace psdtool {

void removeTemporariesOnSignals();

}  // namespace psdtool
