// How many conversions, or threads of one, may run at once by default: the
// processors this process may use, as its affinity and a control group's
// quota allow, not every processor of the machine.
#pragma once

namespace psdhost {

unsigned usableCores();

}  // namespace psdhost
