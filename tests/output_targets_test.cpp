// Every writer, into every kind of output, as cp and sed -i treat them: a
// regular file is replaced whole and keeps its mode, a link's target is
// replaced, a FIFO or device is written into and never replaced, and
// success is reported only where the intended bytes landed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <tuple>

#include "psdhost.h"
#include "tests/support/oracle.h"
#include "tests/support/output_targets.h"
#include "tests/support/tool_run.h"

namespace {

using tk::Bytes;
using tk::OutputKind;
namespace oracle = tk::oracle;

const std::string kSample = std::string(PSD_SOURCE_DIR) + "/samples/sample.psd";

// The function-local static loads the library on the first call and hands the same pointer to
// later ones in the process.
PsdhostLibrary *library() {
    static PsdhostLibrary *loaded = psdhost_load(PSD_FILTER_PATH, nullptr, 0);
    return loaded;
}

// Fills one row of the 40 by 30 grey image given to psdhost_write, so the 40 here must match the
// width passed there. The bytes depend on x and y alone, which makes two writes comparable. The
// cast wraps large sums: x 39, y 29 gives 195 + 87 = 282, stored as 26.
int greyRow(void *, int32_t y, uint8_t *row) {
    for (int x = 0; x < 40; ++x) row[x] = static_cast<uint8_t>(x * 5 + y * 3);
    return 1;
}

bool psdtoolConverts(const std::string &in, const std::string &out) {
    return tk::psdtool(PSDTOOL_PATH, "convert " + oracle::quote(in) + " " + oracle::quote(out)).exitCode == 0;
}

// The sample as a PNG, the input of the PNG-to-document writer.
const std::string &samplePng() {
    static const std::string png = [] {
        const std::string path = oracle::scratchPath("targets_sample.png");
        psdtoolConverts(kSample, path);
        return path;
    }();
    return png;
}

// One way of producing an output file. write returns whether success was reported, and must give
// the same bytes on each call, since the test compares one run with another.
struct Writer {
    const char *name;
    const char *extension;
    std::function<bool(const std::string &)> write;
};

const std::vector<Writer> &writers() {
    // Tests pick an entry by its index, so a writer added here runs only if the range in
    // INSTANTIATE_TEST_SUITE_P grows with it.
    static const std::vector<Writer> all = {
        {"psdhost_write", ".psd",
         [](const std::string &path) {
             return psdhost_write(library(), path.c_str(), nullptr, 40, 30, PSDHOST_GREY8, nullptr, 0, greyRow, nullptr,
                                  nullptr, 0) == PSDHOST_OK;
         }},
        {"psdtool_to_png", ".png", [](const std::string &path) { return psdtoolConverts(kSample, path); }},
        {"psdtool_to_ppm", ".ppm", [](const std::string &path) { return psdtoolConverts(kSample, path); }},
        {"psdtool_to_document", ".psd", [](const std::string &path) { return psdtoolConverts(samplePng(), path); }},
    };
    return all;
}

class OutputTargets : public testing::TestWithParam<std::tuple<size_t, OutputKind>> {};

TEST_P(OutputTargets, TakeWholeBytesOrFailAndStayWhatTheyWere) {
    const Writer &writer = writers()[std::get<0>(GetParam())];
    const std::string folder = oracle::scratchPath(std::string("targets_") + writer.name + "_" +
                                                   tk::outputKindName(std::get<1>(GetParam())));
    // mkdir fails on a folder that exists, so each pairing of writer and kind needs a name of its
    // own.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string reference = folder + "/reference" + writer.extension;
    ASSERT_TRUE(writer.write(reference));
    const Bytes wanted = oracle::readFile(reference);
    // Removed before the target is made, so that the folder later shows only what the second write
    // left.
    std::remove(reference.c_str());

    tk::OutputTarget target(std::get<1>(GetParam()), folder, std::string("out") + writer.extension);
    if (!target.made()) GTEST_SKIP() << "cannot make this kind of node here";
    const bool reported = writer.write(target.path());
    const Bytes landed = target.landed();
    // This cuts both ways: success claimed for a target that cannot take the bytes fails, as does
    // failure reported for one that can.
    EXPECT_EQ(reported, target.takesBytes());
    if (target.keepsBytes()) {
        EXPECT_TRUE(landed == wanted) << landed.size() << " bytes landed of " << wanted.size();
    }
    EXPECT_EQ(target.change(), "");
    EXPECT_TRUE(tk::leftoverTemporaries(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(Writers, OutputTargets,
                         testing::Combine(testing::Range<size_t>(0, 4), testing::ValuesIn(tk::everyOutputKind())),
                         [](const testing::TestParamInfo<std::tuple<size_t, OutputKind>> &i) {
                             return std::string(writers()[std::get<0>(i.param)].name) + "_" +
                                    tk::outputKindName(std::get<1>(i.param));
                         });

}  // namespace
