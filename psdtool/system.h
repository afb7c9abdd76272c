// What psdtool asks of the system it runs on, where systems differ: a file
// for each (system_posix.cpp, system_win32.cpp).
#pragma once

#include <cstdio>

extern "C" {
typedef void (*SignalHandler)(int);
}

namespace psdtool {

// The handler takes the signals that would end psdtool, but those the
// caller chose to ignore; a file-size limit is left to fail the write.
void onEndingSignals(SignalHandler handler);

// Whether a stream is a terminal, asked before a picture is written there
// or a batch's progress is shown.
bool isTerminal(std::FILE *stream);

}  // namespace psdtool
