/*
 * Turns the arguments into an Options, the Options into a list of Job, and refuses options that do
 * not fit the command or those jobs. parseCommandLine takes joined forms apart, sends options to
 * parseValued or parseFlag and the other arguments to files, and notes in given which options were
 * written. buildJobs then pairs inputs with outputs, and misapplied weighs given against the
 * command and the jobs' formats, so for convert and thumbnail it needs the finished jobs. Problems
 * travel as text: an empty string is success. The help texts repeat the parser's option names and
 * ranges, so the two change together.
 */
#include "psdtool/command_line.h"

#include "host/colour/press_profile.h"
#include "host/colour/srgb_writer.h"

#include <cctype>
#include <cstdlib>

#include "psdtool/layers_command.h"
#include "psdtool/raster_format.h"

namespace psdtool {

using namespace psdhost;

// The option every command that converts a document's colours takes.
#define CMYK_PROFILE_HELP                                                                  \
    "  --cmyk-profile F   the press profile (an ICC file) of CMYK documents without a\n"   \
    "                     usable profile of their own, or none for (1 - c)(1 - k)\n"     \
    "                     (default: the SWOP profile of Debian's libgs-common, where\n" \
    "                     it is installed)\n"

// A const array at namespace scope is private to its source file by default. The extern
// declarations in command_line.h, included above, are what let other files link to this text and
// the help texts below.
const char kUsage[] =
    "usage: psdtool info [--json] [--check-rows] FILE...\n"
    "       psdtool layers [--json] FILE...\n"
    "       psdtool convert IN OUT [options]\n"
    "       psdtool convert IN... --out-dir DIR [--to FORMAT] [options]\n"
    "       psdtool thumbnail [-s SIZE] IN OUT\n"
    "       psdtool --version | help convert | help info | help layers | help thumbnail\n"
    "examples:\n"
    "  psdtool convert photo.psd photo.png          a document to a picture\n"
    "  psdtool convert scan.png scan.psd            a picture to a document\n"
    "  psdtool convert *.psd --out-dir pngs         every document to PNG, on every core\n"
    "  psdtool convert doc.psd - --to png | viewer  a picture to a pipe\n"
    "  cat x.png | psdtool convert - x.psd          from a pipe\n"
    "  psdtool info --json *.psd                    what each document holds\n"
    "  psdtool thumbnail -s 256 doc.psd thumb.png   a thumbnail, as file managers ask\n"
    "  psdtool layers doc.psd                       its layers, as a layer panel shows them\n"
    "  psdtool convert doc.psd sky.png --layer Sky  one layer's own pixels\n";

const char kLayersHelp[] =
    "psdtool layers [--json] FILE...\n"
    "\n"
    "Lists each document's layers as a layer panel shows them, top first,\n"
    "indented by group: each one's index (its record's place in the file, 0\n"
    "the bottom one; convert --layer takes it), name, kind (pixel, group,\n"
    "adjustment, fill, shape, type, smartobject), bounds, opacity, blend mode,\n"
    "and whether it is hidden, clipped or masked. With --json, JSON Lines: one\n"
    "object a document, {\"file\", \"layers\": [...], \"problem\"}, each layer\n"
    "with index, name, kind, top, left, bottom, right, opacity and fillOpacity\n"
    "(0-255), blendMode (a group's \"pass\" for pass-through), visible,\n"
    "clipping, parent (its group's index, or null), id, mask, realMask and\n"
    "vectorMask. A damaged layer section lists the layers before the damage\n"
    "and says where it stopped.\n"
    "\n"
    "  --json             JSON Lines instead of text\n"
    "\n"
    "Exit status: 0 every file listed, 1 any is no document, 2 usage.\n";

// The side's range and default are only told here; parseValued enforces 1 to 16384.
// CMYK_PROFILE_HELP is a string literal that the compiler joins to its neighbours, so no comma may
// stand around it.
const char kThumbnailHelp[] =
    "psdtool thumbnail [-s SIZE] IN OUT\n"
    "\n"
    "A document's picture scaled down to fit a square of SIZE pixels (default\n"
    "256), its aspect kept, each pixel the mean of the pixels it stands for,\n"
    "in sRGB for viewers without colour management, as 8-bit RGB or RGBA;\n"
    "smaller pictures keep their size. OUT is a PNG (or Netpbm, by its\n"
    "extension). The thumbnailer entry for file managers names this command.\n"
    "\n"
    "  -s, --size SIZE    the square's side, 1 to 16384\n"
    "  --max-pixels N     refuse documents of more than N pixels (default 268435456; 0: no limit)\n"
    "  --allow-oversize   read documents wider or taller than 30,000 pixels\n"
    CMYK_PROFILE_HELP
    "  --filter PATH      the filter library to load (default: $PSDHOST_FILTER, else\n"
    "                     beside psdtool in a build, else lib/psdfilter of the prefix)\n"
    "\n"
    "Exit status: 0 made, 1 failed, 2 usage.\n";

// The parser also takes --jobs for -j and --color for --colour, spellings this text does not list.
const char kConvertHelp[] =
    "psdtool convert IN OUT [options]\n"
    "psdtool convert IN... --out-dir DIR [options]\n"
    "\n"
    "An input's format comes from its first bytes; an output's from its\n"
    "extension (.psd, .png, .pbm, .pgm, .ppm, .pam, in any case) or --to. A\n"
    "document becomes a picture of its own kind; a picture becomes a document\n"
    "of 1, 8 or 24 bits. An output file is written under a temporary name and\n"
    "replaces an existing one only once complete, keeping its mode; a link's\n"
    "target is replaced; a device or FIFO is written into, never replaced.\n"
    "\n"
    "  --depth 1|8|24     the document's depth (default: from the picture's kind)\n"
    "  --out-dir DIR      write each output into DIR, made if missing\n"
    "  --to FORMAT        the output format, for --out-dir, an output of - or a\n"
    "                     name without an extension (/dev/stdout, a FIFO)\n"
    "  --from FORMAT      the format of standard input (-), to stream it\n"
    "  -j N               conversions side by side (default: one a core)\n"
    "  --max-pixels N     refuse images of more than N pixels (default 268435456; 0: no limit)\n"
    "  --allow-oversize   read and write documents wider or taller than 30,000 pixels\n"
    CMYK_PROFILE_HELP
    "  --smallest         smaller PNG files (never larger), at several times the time\n"
    "  -f, --force        write a picture to standard output even on a terminal\n"
    "  --keep-matte       a document's colours and fourth channel as stored (over white)\n"
    "  --colour srgb      samples converted to sRGB from the document's colour profile,\n"
    "                     for the web and viewers without colour management\n"
    "                     (default as-stored: the profile kept in the PNG)\n"
    "  --layer L          a document's layer L (its index or its unique name) instead\n"
    "                     of the merged image: its own pixels, cropped to its bounds,\n"
    "                     with its transparency, in the merged image's kind\n"
    "  --with-mask        with --layer or --layers, its user mask applied\n"
    "  --layers           with --out-dir, every layer with pixels to a file of its\n"
    "                     own, named DOC-INDEX-NAME.png\n"
    "  --from-layers      the document drawn from its layers, not its merged image\n"
    "                     (documents saved without one are drawn so by default)\n"
    "  --hide L, --show L a layer (index or name) hidden or shown, then the document\n"
    "                     drawn from its layers; each may be given again\n"
    "  --filter PATH      the filter library to load (default: $PSDHOST_FILTER, else\n"
    "                     beside psdtool in a build, else lib/psdfilter of the prefix)\n"
    "\n"
    "- as IN reads standard input, as OUT writes standard output; messages go\n"
    "to standard error. Exit status: 0 all converted, 1 any failed, 2 usage.\n";

// The backslashes before udc80 and udcff are doubled so that the text prints them as written; a
// single one would start a universal character name, which C++ does not allow for a surrogate.
const char kInfoHelp[] =
    "psdtool info [--json] [--check-rows] FILE...\n"
    "\n"
    "Describes each document: size, depth, colour mode, compression,\n"
    "transparency, and whether it converts (and if not, why). It reads what\n"
    "precedes the pixels and at most 64 KiB past: of a longer row-length table\n"
    "(tall packed documents), whether every row is in the file is left to a\n"
    "conversion (\"converts\": null), or to --check-rows. With --json, JSON\n"
    "Lines: one object a line, one line an input; a name's bytes that are not\n"
    "UTF-8 are escapes of lone surrogates (\\udc80 to \\udcff), as Python's\n"
    "surrogateescape reads them.\n"
    "\n"
    "  --json             JSON Lines instead of text\n"
    "  --check-rows       read the whole row-length table, so that whether a document\n"
    "                     converts is known however tall it is\n"
    "  --max-pixels N     refuse images of more than N pixels (default 268435456; 0: no limit)\n"
    "  --allow-oversize   accept documents wider or taller than 30,000 pixels\n"
    CMYK_PROFILE_HELP
    "  --filter PATH      the filter library to load (default: $PSDHOST_FILTER, else\n"
    "                     beside psdtool in a build, else lib/psdfilter of the prefix)\n"
    "\n"
    "Exit status: 0 no file is known not to convert, 1 any does not, 2 usage.\n";

namespace {

// True only when the whole text is a decimal number within low and high. An empty text leaves end
// at text, and "3x" leaves it at the x, so both are refused. A number too large for long comes
// back from strtol as the largest long, which the range check turns away for the bounds used here.
// out is written even when the answer is false.
bool parseNumber(const char *text, long low, long high, long &out) {
    char *end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= high;
}

// The made-up name x.NAME lets the extension lookup judge a bare format name, so --to and --from
// accept the formats that output extensions do, with no second list to keep.
bool isFormatName(const std::string &name) {
    return formatFromExtension("x." + name) != RasterFormat::Unknown;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 are where char is signed.
std::string lowered(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The arguments with GNU tools' joined forms taken apart: --name=value is
// --name value, and -j3 is -j 3.
std::vector<std::string> separated(int argc, char **argv) {
    std::vector<std::string> out;
    // Starts past the program's name and the command, which parseCommandLine reads from argv
    // itself.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const size_t equals = a.find('=');
        // Only the first equals sign splits, so --layer=a=b gives --layer and a=b. An empty value
        // is kept as an argument of its own: --layer= reaches parseValued as an empty string and
        // is refused there, rather than taking the next argument as its value.
        if (a.rfind("--", 0) == 0 && equals != std::string::npos) {
            out.push_back(a.substr(0, equals));
            out.push_back(a.substr(equals + 1));
        } else if (a.size() > 2 && a[0] == '-' && a[1] == 'j') {
            // A bare -j is too short for this branch and takes the next argument as its value. No
            // other short option has a joined form: -s256 stays whole and ends as an unknown
            // option.
            out.push_back("-j");
            out.push_back(a.substr(2));
        } else {
            out.push_back(a);
        }
    }
    return out;
}

// Must name the same options as parseValued's branches. One listed only here would swallow its
// value and do nothing, since parseValued returns success for a name it does not know; one handled
// only there would reach parseFlag and be called unknown.
bool takesValue(const std::string &a) {
    return a == "--depth" || a == "-j" || a == "--jobs" || a == "--out-dir" || a == "--to" || a == "--from" ||
           a == "-s" || a == "--size" ||
           a == "--max-pixels" || a == "--filter" || a == "--colour" || a == "--color" || a == "--layer" ||
           a == "--hide" || a == "--show" || a == "--cmyk-profile";
}

// --cmyk-profile FILE, or none for the formula; a file is checked here, so
// that a mistaken one is a usage error before any document is read.
std::string cmykChoiceOf(const std::string &value, CmykChoice &choice) {
    // The returned text is empty when the choice stands. For a named file the choice is filled in
    // before the profile is tried, because pressProfileOf reads the path from it; a bad file
    // therefore leaves choice changed, but its problem ends the parsing.
    if (value.empty()) return "--cmyk-profile takes an ICC profile's file, or none";
    if (value == "none") {
        choice.press = CmykChoice::Press::Formula;
        return "";
    }
    choice.press = CmykChoice::Press::Named;
    choice.path = value;
    return pressProfileOf(choice, 8).problem;
}

// Checks one option's value and stores it, returning the problem or an empty string. An option
// given twice keeps its last value, except --hide and --show, which add to their lists. --out-dir
// and --filter are stored unchecked.
std::string parseValued(const std::string &a, const std::string &value, Options &o) {
    long n = 0;
    if (a == "--depth") {
        if (!parseNumber(value.c_str(), 1, 24, n) || (n != 1 && n != 8 && n != 24)) return "--depth takes 1, 8 or 24";
        o.conversion.depth = static_cast<int>(n);
    } else if (a == "-j" || a == "--jobs") {
        if (!parseNumber(value.c_str(), 1, 256, n)) return a + " takes a number from 1 to 256, not " + value;
        o.threads = static_cast<unsigned>(n);
    } else if (a == "-s" || a == "--size") {
        if (!parseNumber(value.c_str(), 1, 16384, n)) return a + " takes a number from 1 to 16384, not " + value;
        o.conversion.thumbnailSide = static_cast<int32_t>(n);
    } else if (a == "--out-dir") {
        o.outDir = value;
    } else if (a == "--to" || a == "--from") {
        // Checked in any case but stored in lower case, because buildJobs and addLayerJobs use the
        // --to text as the extension of the files they name.
        if (!isFormatName(value)) return a + " takes psd, png, pbm, pgm, ppm or pam, not " + value;
        (a == "--to" ? o.to : o.from) = lowered(value);
    } else if (a == "--max-pixels") {
        char *end = nullptr;
        const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
        // An empty value would otherwise read as 0 and lift the limit. The minus sign is looked
        // for because strtoull accepts one and wraps the result, so that -1 would become the
        // largest limit instead of an error.
        if (value.empty() || *end != '\0' || value[0] == '-') return "--max-pixels takes a number (0: no limit)";
        o.conversion.limits.maxPixels = v;
    } else if (a == "--filter") {
        o.filter = value;
    } else if (a == "--cmyk-profile") {
        return cmykChoiceOf(value, o.conversion.limits.cmyk);
    } else if (a == "--hide" || a == "--show") {
        if (value.empty()) return a + " takes a layer's index or name";
        (a == "--hide" ? o.conversion.hide : o.conversion.show).push_back(value);
        // Hiding or showing a layer means nothing for the stored merged image, so either option
        // also asks for the drawing from layers. misapplied relies on this: its test of fromLayers
        // covers --hide and --show too.
        o.conversion.fromLayers = true;
    } else if (a == "--layer") {
        if (value.empty()) return "--layer takes a layer's index or name";
        o.conversion.layer = value;
    } else if (a == "--colour" || a == "--color") {
        const std::string v = lowered(value);
        if (v != "srgb" && v != "as-stored") return a + " takes srgb or as-stored, not " + value;
        // Asking for srgb in a build without colour management is a usage error here; as-stored is
        // accepted in any build.
        if (v == "srgb" && !colourConversionAvailable()) return a + " srgb needs colour management, which this build lacks";
        o.conversion.srgb = v == "srgb";
    }
    return "";
}

// Sets the switch an option stands for, whatever the command; whether it belongs there is left to
// misapplied. An option that is neither here nor in takesValue ends as unknown.
std::string parseFlag(const std::string &a, Options &o) {
    if (a == "--json") o.json = true;
    else if (a == "--check-rows") o.checkRows = true;
    else if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--allow-oversize") o.conversion.limits.allowOversize = true;
    else if (a == "--keep-matte") o.conversion.keepMatte = true;
    else if (a == "--smallest") o.conversion.pngEffort = PngEffort::Smallest;
    else if (a == "-f" || a == "--force") o.force = true;
    else if (a == "--with-mask") o.conversion.withMask = true;
    else if (a == "--from-layers") o.conversion.fromLayers = true;
    else if (a == "--layers") o.allLayers = true;
    else return "unknown option " + a;
    return "";
}

// The command an option belongs to, for the line that says it was given
// to another.
std::string commandTaking(const std::string &option) {
    // Expects names as parseCommandLine stores them in given, hence -s and not --size. --filter
    // and the help options are accepted by each command and never asked about, so the last line
    // answers only for convert's own options.
    if (option == "--check-rows") return "info";
    if (option == "--json") return "info and layers";
    if (option == "-s") return "thumbnail";
    if (option == "--cmyk-profile" || option == "--max-pixels" || option == "--allow-oversize")
        return "convert, info and thumbnail";
    return "convert";
}

std::string baseName(const std::string &path) {
    // The directory goes first, so that a dot in it is not taken for an extension: dir.x/scan
    // gives scan. Only the last extension is cut: scan.tar.psd gives scan.tar. Inputs from
    // different directories can end with one name, a/x.psd and b/x.psd both giving x, which is a
    // pair findCollision looks for.
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A job a layer with pixels; a document whose layers cannot be read, or
// that has none with pixels, is one job of its layer 0, which fails saying
// why.
void addLayerJobs(const std::string &in, const Options &o, std::vector<Job> &jobs) {
    const std::string ext = o.to.empty() ? "png" : o.to;
    std::vector<Layer> layers;
    std::string why;
    // why is not passed on, since the job added here meets the same trouble and reports it as that
    // input's failure, while the other inputs still get their jobs. Its output carries no layer
    // name: doc.psd becomes DIR/doc.png.
    if (!layersWithPixels(in, layers, why) || layers.empty()) {
        jobs.push_back({in, o.outDir + "/" + baseName(in) + "." + ext, "0"});
        return;
    }
    // Each job names its layer by index, not by name, because several layers of a document may
    // share a name.
    for (const Layer &layer : layers)
        jobs.push_back({in, o.outDir + "/" + layerFileName(baseName(in), layer, ext), std::to_string(layer.index)});
}

}  // namespace

// Fills o from left to right and stops at the first problem, leaving o partly filled. Options and
// files may come in any order. It does not look at whether the command exists or whether the
// options suit it.
std::string parseCommandLine(int argc, char **argv, Options &o) {
    // The command is stored as it stands and is empty when there is none. For "help convert" the
    // command is help, and convert lands in files.
    if (argc >= 2) o.command = argv[1];
    const std::vector<std::string> args = separated(argc, argv);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        std::string problem;
        // A lone - is a file, not an option, hence the size test here and below. given holds one
        // spelling for -j, -f and -s, so misapplied and commandTaking need to ask for only that
        // one.
        if (a.size() > 1 && a[0] == '-')
            o.given.insert(a == "--jobs" ? "-j" : a == "--force" ? "-f" : a == "--size" ? "-s" : a);
        if (takesValue(a)) {
            if (i + 1 >= args.size()) return a + " takes a value";
            // The next argument is the value whatever it looks like: --out-dir --json names a
            // directory --json and does not turn on JSON.
            problem = parseValued(a, args[++i], o);
        } else if (a.size() > 1 && a[0] == '-') {
            problem = parseFlag(a, o);
        } else {
            o.files.push_back(a);  // "-" too: standard input or output
        }
        if (!problem.empty()) return problem;
    }
    // Worked out once the loop has seen the last --from and --to. convertFile compares these with
    // Unknown to tell whether a format was named.
    o.conversion.fromFormat = formatFromExtension("x." + o.from);
    o.conversion.toFormat = formatFromExtension("x." + o.to);
    return "";
}

// info, layers and thumbnail each have a list of the options they accept; convert is checked
// option by option against its jobs. For convert the jobs must be built already: with an empty
// list the checks inside the loop over them would pass unseen. The first problem found is
// returned.
std::string misapplied(const Options &o, const std::vector<Job> &jobs) {
    const auto given = [&](const char *name) { return o.given.count(name) != 0; };
    if (o.command == "info") {
        // given is a sorted set, so the option reported is the first by name, not the first typed:
        // info --to png --depth 8 complains of --depth.
        for (const std::string &name : o.given)
            if (name != "--json" && name != "--check-rows" && name != "--filter" && name != "--max-pixels" &&
                name != "--allow-oversize" && name != "--cmyk-profile" && name != "--help" && name != "-h")
                return name + " applies to " + commandTaking(name) + ", not info";
        return "";
    }
    if (o.command == "layers") {
        for (const std::string &name : o.given)
            if (name != "--json" && name != "--filter" && name != "--help" && name != "-h")
                return name + " applies to " + commandTaking(name) + ", not layers";
        return "";
    }
    if (o.command == "thumbnail") {
        for (const std::string &name : o.given)
            if (name != "-s" && name != "--filter" && name != "--max-pixels" && name != "--allow-oversize" &&
                name != "--cmyk-profile" && name != "--help" && name != "-h")
                return name + " applies to " + commandTaking(name) + ", not thumbnail";
        // Unknown is passed as the fallback because --to has already been refused for thumbnail.
        // Only a document is turned away here; an output of unknown format passes and is reported
        // by convertFile.
        for (const Job &job : jobs)
            if (outputFormatOf(job.output, RasterFormat::Unknown) == RasterFormat::Psd)
                return "a thumbnail is a picture (.png, .ppm, .pam), not " + job.output;
        return "";
    }
    // From here on the command is taken to be convert.
    if (given("-s")) return "-s applies to thumbnail, not " + o.command;
    for (const char *name : {"--json", "--check-rows"})
        if (given(name)) return std::string(name) + " applies to " + commandTaking(name) + ", not convert";
    // One job that an option does not fit refuses the whole command, even when the option suits
    // the others: --depth 8 over a mixed batch fails if any output is a picture.
    for (const Job &job : jobs) {
        const RasterFormat out = outputFormatOf(job.output, o.conversion.toFormat);
        if (out == RasterFormat::Unknown)
            return job.output + ": unknown output format (use .psd, .png, .pbm, .pgm, .ppm or .pam, or --to)";
        // With --out-dir the names were built from --to and cannot disagree with it. With a single
        // output they can: b.png with --to ppm is refused rather than one of the two being
        // silently preferred.
        if (given("--to") && o.outDir.empty() && out != o.conversion.toFormat)
            return "--to " + o.to + " contradicts the output " + job.output +
                   " (--to names the format of -, of a name without an extension, or of --out-dir's files)";
        // convertFile does not look at the content of an input once a format is named, so --from
        // on an ordinary file could have it read as something it is not.
        if (given("--from") && job.input != "-")
            return "--from applies to standard input (-); " + job.input + " is read as what it holds";
        if (given("--depth") && out != RasterFormat::Psd)
            return "--depth applies to documents written (.psd), not " + job.output;
        if (given("--smallest") && out != RasterFormat::Png)
            return "--smallest applies to PNG outputs, not " + job.output;
        // What standard input holds is not known before it is read, so - passes here and in the
        // next check.
        if ((given("--layer") || given("--layers")) && !isDocumentInput(job.input) && job.input != "-")
            return std::string(given("--layer") ? "--layer" : "--layers") + " applies to documents, not " + job.input;
        // Tests the setting rather than given, so that one condition covers --from-layers, --hide
        // and --show.
        if (o.conversion.fromLayers && !isDocumentInput(job.input) && job.input != "-")
            return "--from-layers, --hide and --show apply to documents, not " + job.input;
    }
    // The remaining checks weigh options against each other and do not depend on any job.
    if (given("--layer") && given("--layers")) return "--layer names one layer, --layers takes every one: not both";
    if ((given("--layer") || given("--layers")) && o.conversion.fromLayers)
        return "--from-layers, --hide and --show draw the whole document, not one layer";
    if (given("--with-mask") && !given("--layer") && !given("--layers"))
        return "--with-mask applies to a layer (--layer or --layers)";
    return "";
}

// Adds to jobs, which may already hold some when the answer is false. problem must come in empty:
// the single conversion decides its answer by whether it still is.
bool buildJobs(const Options &o, std::vector<Job> &jobs, std::string &problem) {
    if (o.command == "thumbnail") {
        if (o.files.size() != 2 || o.files[0] == "-" || o.files[1] == "-") {
            problem = "thumbnail takes IN and OUT, files both";
            return false;
        }
        jobs.push_back({o.files[0], o.files[1], ""});
        return true;
    }
    // Comes before the two-name form below, which would otherwise accept IN and OUT and drop
    // --layers without a word.
    if (o.allLayers && o.outDir.empty()) {
        problem = "--layers writes a file a layer: it needs --out-dir";
        return false;
    }
    if (o.outDir.empty()) {
        if (o.files.size() != 2) {
            problem = "convert takes IN and OUT, or several inputs with --out-dir";
            return false;
        }
        // - has no extension to tell a format from, so --to must name it.
        if (o.files[1] == "-" && o.to.empty()) problem = "writing standard output (-) needs --to FORMAT";
        jobs.push_back({o.files[0], o.files[1], ""});
        return problem.empty();
    }
    if (o.files.empty()) {
        problem = "no input files";
        return false;
    }
    for (const std::string &in : o.files) {
        // Outputs are named after their inputs here, and - has no name to give.
        if (in == "-") {
            problem = "- (standard input) cannot be one of a batch";
            return false;
        }
        if (o.allLayers) {
            addLayerJobs(in, o, jobs);
            continue;
        }
        std::string ext = o.to;
        // Without --to each input goes the other way: photo.psd becomes DIR/photo.png, and
        // scan.png becomes DIR/scan.psd. The choice is made for each input, so one batch can hold
        // both.
        if (ext.empty()) ext = isDocumentInput(in) ? "png" : "psd";
        jobs.push_back({in, o.outDir + "/" + baseName(in) + "." + ext, ""});
    }
    return true;
}

}  // namespace psdtool
