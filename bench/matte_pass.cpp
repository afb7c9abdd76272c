// The pass that finds whether a transparent document's colours were matted
// over white, alone and timed: what a read that takes the white out adds to
// one that keeps it, beyond the un-matting itself.
//
//   matte_pass DOC.psd    runs a pass for each line read, printing its
//                         milliseconds: a benchmark interleaves them with
//                         its own reads, so that the machine's moods fall on
//                         both alike
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "host/pipeline/document_description.h"
#include "host/load/filter_library.h"
#include "host/load/stored_colours.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    psdhost::FilterLibrary lib;
    std::string why;
    if (!psdhost::loadFilterLibrary("", lib, why)) {
        std::fprintf(stderr, "matte_pass: %s\n", why.c_str());
        return 1;
    }
    const psdhost::Opened opened = psdhost::openDocument(lib, argv[1], psdhost::Limits{}, psdhost::Reach::Load, false);
    if (!opened.ok()) {
        std::fprintf(stderr, "matte_pass: %s\n", opened.why.c_str());
        return 1;
    }
    for (std::string line; std::getline(std::cin, line);) {
        const auto start = std::chrono::steady_clock::now();
        const psdhost::StoredColours colours = psdhost::storedColoursOf(lib, argv[1], opened.description.document);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (colours != psdhost::StoredColours::OverWhite) {
            std::fprintf(stderr, "matte_pass: %s is not matted over white\n", argv[1]);
            return 1;
        }
        std::printf("%.3f\n", ms);
        std::fflush(stdout);
    }
    return 0;
}
