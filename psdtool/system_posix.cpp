#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "psdtool/system.h"

namespace psdtool {

void onEndingSignals(SignalHandler handler) {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {}, before {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // An interrupt or hang-up the caller ignores (a background job, nohup)
        // stays ignored, as the caller asked.
        sigaction(s, nullptr, &before);
        if ((s == SIGINT || s == SIGHUP) && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

bool isTerminal(std::FILE *stream) { return isatty(fileno(stream)) != 0; }

}  // namespace psdtool
