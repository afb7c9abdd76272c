// How hard a PNG writer works at its size.
#pragma once

namespace psdhost {

enum class PngEffort {
    Fast,      // settings measured to match a default encoder's size in a fraction of its time
    Smallest,  // the strongest deflate level and every row filter
};

}  // namespace psdhost
