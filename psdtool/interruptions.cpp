/*
 * Installs a handler that cleans up, then restores the default action before raising again, since
 * otherwise the signal would re-enter it.
 */
#include "psdtool/interruptions.h"

#include <csignal>

#include "host/system/temporary_registry.h"
#include "psdtool/system.h"

namespace psdtool {

namespace {

extern "C" void removeAndEnd(int signal) {
    psdhost::removeRememberedTemporaries();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void removeTemporariesOnSignals() { onEndingSignals(removeAndEnd); }

}  // namespace psdtool
