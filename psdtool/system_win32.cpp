#include <io.h>

#include <csignal>
#include <initializer_list>

#include "psdtool/system.h"

namespace psdtool {

// Windows has interrupt and termination of these signals only.
void onEndingSignals(SignalHandler handler) {
    for (int s : {SIGINT, SIGTERM}) std::signal(s, handler);
}

bool isTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace psdtool
