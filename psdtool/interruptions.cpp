#include "psdtool/interruptions.h"

#include <csignal>

#include "host/system/temporary_registry.h"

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
        struct sigaction action {}, before {};
        action.sa_handler = removeAndEnd;
        sigemptyset(&action.sa_mask);
        // An interrupt or hang-up the caller ignores (a background job, nohup)
        // stays ignored, as the caller asked.
        sigaction(s, nullptr, &before);
        if ((s == SIGINT || s == SIGHUP) && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace psdtool
