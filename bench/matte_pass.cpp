// The pass that finds whether a transparent document's colours were matted
// over white, alone and timed: what a read that takes the white out adds to
// one that keeps it, beyond the un-matting itself.
//
//   matte_pass DOC.psd RUNS    prints the median milliseconds of RUNS passes
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/document_description.h"
#include "host/filter_library.h"
#include "host/matte_detection.h"

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    psdhost::FilterLibrary lib;
    std::string why;
    if (!psdhost::loadFilterLibrary("", lib, why)) {
        std::fprintf(stderr, "matte_pass: %s\n", why.c_str());
        return 1;
    }
    const psdhost::Opened opened = psdhost::openDocument(lib, argv[1], psdhost::Limits{}, false);
    if (!opened.ok()) {
        std::fprintf(stderr, "matte_pass: %s\n", opened.why.c_str());
        return 1;
    }
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const psdhost::StoredColours colours = psdhost::storedColoursOf(lib, argv[1], opened.description.document);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (colours != psdhost::StoredColours::OverWhite) {
            std::fprintf(stderr, "matte_pass: %s is not matted over white\n", argv[1]);
            return 1;
        }
    }
    std::nth_element(ms.begin(), ms.begin() + runs / 2, ms.end());
    std::printf("%.3f\n", ms[static_cast<size_t>(runs / 2)]);
    return 0;
}
