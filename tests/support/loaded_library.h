// The host library loaded once for a test program, with the build tree's
// filter (PSD_FILTER_PATH, which the program's build defines).
#pragma once

#include <gtest/gtest.h>

#include "psdhost.h"

namespace tk {

inline PsdhostLibrary *loadedLibrary() {
    static PsdhostLibrary *loaded = [] {
        char why[256];
        PsdhostLibrary *l = psdhost_load(PSD_FILTER_PATH, why, sizeof why);
        EXPECT_NE(l, nullptr) << why;
        return l;
    }();
    return loaded;
}

}  // namespace tk
