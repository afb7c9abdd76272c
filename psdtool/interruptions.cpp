#include "psdtool/interruptions.h"

#include <csignal>

#include "host/temporary_registry.h"

namespace psdtool {

namespace {

extern "C" void removeAndEnd(int signal) {
    psdhost::removeRememberedTemporaries();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void removeTemporariesOnSignals() {
#if defined(_WIN32)
    for (int s : {SIGINT, SIGTERM}) std::signal(s, removeAndEnd);
#else
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = removeAndEnd;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace psdtool
