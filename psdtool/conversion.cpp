#include "psdtool/conversion.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

#include "host/pipeline/document_description.h"
#include "host/pipeline/document_pipeline.h"
#include "host/document/document_extent.h"
#include "host/document/front_matter.h"
#include "host/colour/matte.h"
#include "host/system/output_file.h"
#include "host/load/psd_document.h"
#include "host/rows/row_convert.h"
#include "host/colour/srgb_writer.h"
#include "host/load/status_text.h"
#include "psdtool/limit_advice.h"
#include "psdtool/netpbm.h"
#include "psdtool/raster_format.h"
#include "psdtool/row_spool.h"
#include "psdtool/thumbnail_writer.h"

namespace psdtool {

using namespace psdhost;

namespace {

const char kFormats[] = "(use .psd, .png, .pbm, .pgm, .ppm or .pam)";

const char *nameOf(RasterFormat format) {
    return format == RasterFormat::Png ? "the PNG" : format == RasterFormat::Psd ? "the document" : "the Netpbm file";
}

// facts: what a document's picture keeps beside its samples, where the
// format can hold it (PNG; Netpbm holds neither profile nor resolution).
std::unique_ptr<RowWriter> rasterWriter(RasterFormat format, const std::string &path, const ConversionOptions &options,
                                        const PictureFacts *facts = nullptr) {
    if (format == RasterFormat::Png) return pngWriter(path, options.pngEffort, options.pngThreads, facts);
    return netpbmWriter(path, format);
}

ConvertingWriter::TargetChoice rasterChoice(RasterFormat format) {
    return [format](const RowFormat &from, TargetKind &target, std::string &) {
        target = rasterTarget(from, format);
        return true;
    };
}

ConvertingWriter::TargetChoice documentChoice(int depth, int &documentDepth) {
    return [depth, &documentDepth](const RowFormat &from, TargetKind &target, std::string &why) {
        return documentTarget(from, depth, target, documentDepth, why);
    };
}

enum class Pumped { Done, ReadFailed, WriteFailed };

// Every row of the reader into the writer, top row first.
Pumped pump(RowReader &reader, RowWriter &writer, std::string &why) {
    const RowFormat &f = reader.format();
    std::vector<uint8_t> row(f.rowBytes());
    if (!writer.begin(f, why)) return Pumped::WriteFailed;
    for (int32_t y = 0; y < f.height; ++y) {
        if (!reader.readRow(row.data(), why)) return Pumped::ReadFailed;
        if (!writer.writeRow(row.data(), why)) return Pumped::WriteFailed;
    }
    return writer.finish(why) ? Pumped::Done : Pumped::WriteFailed;
}

struct Job {
    const FilterLibrary &lib;
    const std::string &input;
    const FrontMatter &front;  // the input's, read once: what it is, and a document's map
    RasterFormat inFormat;
    RasterFormat outFormat;
    std::string &outPath;  // the temporary file, or "-"
    const std::string &outputName;
    const ConversionOptions &options;
    ConversionResult &result;

    bool fail(const std::string &why) {
        result.error = why;
        return false;
    }
    // A failure of the output's own: the message names the output.
    bool failOutput(const std::string &why) {
        result.about = outputName;
        return fail(why);
    }
};

bool outputHoldsAlpha(RasterFormat format) { return format == RasterFormat::Png || format == RasterFormat::Pam; }

// The rows a document gives an output: transparency into a picture
// without alpha is shown over the white it was stored over, and said so.
RowsWanted rowsFor(Job &job, const Description &d, ConvertingWriter::TargetChoice kind) {
    RowsWanted wanted;
    wanted.keepMatte = job.options.keepMatte;
    wanted.holdsAlpha = outputHoldsAlpha(job.outFormat);
    wanted.srgb = job.options.srgb;
    wanted.kind = std::move(kind);
    if (!job.options.layer.empty()) {
        wanted.withMask = job.options.withMask;
        if (!wanted.holdsAlpha) job.result.warnings.push_back("the layer's transparency dropped: its colours are shown as stored");
    } else if (d.transparent && !wanted.holdsAlpha) {
        job.result.warnings.push_back("transparency dropped: the picture is shown over white, as stored");
    }
    return wanted;
}

// What a pipeline that stopped says, in psdtool's words: the output is
// named where it failed, a limit is given with the option that lifts it.
bool failedAs(Job &job, const PipelineFailure &failure, const std::string &writing) {
    if (failure.stop == PipelineStop::Sink) return job.failOutput(writing + failure.why);
    if (failure.stop == PipelineStop::Refused) return job.fail(failure.why + limitAdvice(failure.limit));
    return job.fail(failure.why);
}

std::string writingOf(RasterFormat format) { return std::string("cannot write ") + nameOf(format) + ": "; }

// A thumbnail, as file managers show it, without colour management: in
// sRGB, its resolution no longer the document's, one thread its PNG's.
bool thumbnailOf(Job &job, DocumentPipeline &pipeline) {
    PictureFacts facts = factsOfRows(pipeline.description().facts, true);
    facts.ppiX = facts.ppiY = 0;
    ConversionOptions options = job.options;
    options.pngThreads = 1;
    const std::unique_ptr<RowWriter> out = rasterWriter(job.outFormat, job.outPath, options, &facts);
    ThumbnailWriter thumbnail(*out, job.options.thumbnailSide);
    RowsWanted wanted = rowsFor(job, pipeline.description(), thumbnailTarget);
    wanted.srgb = colourConversionAvailable();
    wanted.sinkWorksEveryRow = true;  // the scaler beside the decoding
    return pipeline.read(wanted, thumbnail) || failedAs(job, pipeline.failure(), writingOf(job.outFormat));
}

// The rows into the output's own writer; a PNG's the pipeline makes.
bool intoRaster(Job &job, DocumentPipeline &pipeline, const RowsWanted &wanted) {
    if (job.outFormat == RasterFormat::Png)
        return pipeline.readIntoPng(wanted, job.outPath, job.options.pngEffort, job.options.pngThreads) ||
               failedAs(job, pipeline.failure(), writingOf(job.outFormat));
    const std::unique_ptr<RowWriter> out = rasterWriter(job.outFormat, job.outPath, job.options);
    return pipeline.read(wanted, *out) || failedAs(job, pipeline.failure(), writingOf(job.outFormat));
}

// A document's rows go to the writer as the filter delivers them; to make
// a document again they pass through a spool, since the save asks for each
// row once per channel.
// documentDepth: set by the kind the rows are given, as they are read.
bool intoDocument(Job &job, DocumentPipeline &pipeline, const RowsWanted &wanted, const int &documentDepth) {
    RowSpool spool;
    if (!pipeline.read(wanted, spool)) {
        const PipelineFailure &failure = pipeline.failure();
        return failure.stop == PipelineStop::Sink ? job.fail("cannot convert the document: " + failure.why)
                                                  : failedAs(job, failure, "");
    }
    std::string why;
    const int32_t saved = saveDocument(job.lib, job.outPath, spool, documentDepth, why);
    if (saved == kWriterFailed) return job.fail("cannot convert the document: " + why);
    return saved == FLT_SUCCESS || job.failOutput(failureOf("cannot write the document", saved));
}

bool fromDocument(Job &job) {
    const bool colours = outputHoldsAlpha(job.outFormat) && !job.options.keepMatte && job.options.layer.empty() &&
                         !job.options.fromLayers;
    DocumentPipeline pipeline(job.lib, job.input);
    OpenChoices choices;
    choices.limits = job.options.limits;
    choices.checkColours = colours;
    choices.fromLayers = job.options.fromLayers;
    choices.front = &job.front;
    if (!pipeline.open(choices)) return failedAs(job, pipeline.failure(), "");
    Description &description = pipeline.description();
    job.result.warnings.insert(job.result.warnings.end(), description.notes.begin(), description.notes.end());
    job.result.drawnFromLayers = description.drawnFromLayers && job.options.layer.empty();
    const auto warned = [&](bool done) {
        job.result.warnings.insert(job.result.warnings.end(), pipeline.warnings().begin(), pipeline.warnings().end());
        return done;
    };
    if (job.options.thumbnailSide > 0) return warned(thumbnailOf(job, pipeline));
    const Layer *layer = nullptr;
    if (!job.options.layer.empty()) {
        layer = pipeline.chooseLayer(job.options.layer);
        if (layer == nullptr && pipeline.failure().stop == PipelineStop::LayerWithoutPixels)
            return job.fail("layer " + std::to_string(pipeline.failure().layer) + " has no pixels to convert: " +
                            pipeline.failure().why);
        if (layer == nullptr) return failedAs(job, pipeline.failure(), "");
    }
    int documentDepth = 0;
    RowsWanted wanted = rowsFor(job, description, job.outFormat == RasterFormat::Psd
                                                      ? documentChoice(job.options.depth, documentDepth)
                                                      : rasterChoice(job.outFormat));
    wanted.layer = layer;
    if (description.drawnFromLayers && !pipeline.chooseDrawing(job.options.hide, job.options.show, wanted.draw))
        return failedAs(job, pipeline.failure(), "");
    if (job.outFormat != RasterFormat::Psd) return warned(intoRaster(job, pipeline, wanted));
    return warned(intoDocument(job, pipeline, wanted, documentDepth));
}

// A Netpbm file is read again by row offset for each channel of a save; a
// PNG, which decodes front to back only, is decoded once into a spool.
// A document the filter writes holds no profile and no resolution: a
// picture's are dropped with a warning, where its profile is not sRGB.
void warnOfDroppedFacts(Job &job, const PictureFacts &f) {
    if (!f.iccProfile.empty() && !f.srgb)
        job.result.warnings.push_back("colour profile '" + f.profileName +
                                      "' dropped: a document written by the filter holds none");
    if (f.ppiX > 0) job.result.warnings.push_back("resolution dropped: a document written by the filter holds none");
}

bool rasterToDocument(Job &job, RowReader &reader, RowSource *rereadable) {
    warnOfDroppedFacts(job, reader.facts());
    TargetKind target = TargetKind::Same;
    int documentDepth = 0;
    std::string why;
    if (!documentTarget(reader.format(), job.options.depth, target, documentDepth, why)) return job.fail(why);
    std::unique_ptr<ConvertedSource> converted;
    RowSpool spool;
    RowSource *rows = nullptr;
    if (rereadable != nullptr) {
        converted = std::make_unique<ConvertedSource>(*rereadable, target, job.result.warnings);
        rows = converted.get();
    } else {
        ConvertingWriter converting(spool, [target](const RowFormat &, TargetKind &t, std::string &) {
            t = target;
            return true;
        }, job.result.warnings);
        const Pumped p = pump(reader, converting, why);
        if (p == Pumped::ReadFailed) return job.fail(std::string("cannot read ") + nameOf(job.inFormat) + ": " + why);
        if (p == Pumped::WriteFailed) return job.fail("cannot convert: " + why);
        rows = &spool;
    }
    const int32_t status = saveDocument(job.lib, job.outPath, *rows, documentDepth, why);
    if (status == kWriterFailed) return job.fail(std::string("cannot read ") + nameOf(job.inFormat) + ": " + why);
    return status == FLT_SUCCESS || job.failOutput(failureOf("cannot write the document", status));
}

bool fromRaster(Job &job) {
    std::string why;
    std::unique_ptr<RowSource> netpbm;
    std::unique_ptr<RowReader> reader;
    if (job.inFormat == RasterFormat::Png) {
        reader = openPng(job.input, why);
    } else if (isNetpbm(job.inFormat)) {
        netpbm = openNetpbm(job.input, why);
        if (netpbm) reader = sequentially(*netpbm);
    } else {
        return job.fail(std::string("unknown input format ") + kFormats);
    }
    if (!reader) return job.fail(std::string("cannot read ") + nameOf(job.inFormat) + ": " + why);
    LimitHit hit = LimitHit::None;
    const std::string refusal =
        imageRefusal(reader->format(), job.outFormat == RasterFormat::Psd, job.options.limits, &hit);
    if (!refusal.empty()) return job.fail("refused: " + refusal + limitAdvice(hit));
    // A pipe cannot be read again by row; its rows go to a spool like a PNG's.
    if (job.outFormat == RasterFormat::Psd) return rasterToDocument(job, *reader, job.input == "-" ? nullptr : netpbm.get());

    // A picture to a picture keeps what the first says of its colours and size.
    const std::unique_ptr<RowWriter> out = rasterWriter(job.outFormat, job.outPath, job.options, &reader->facts());
    ConvertingWriter converting(*out, rasterChoice(job.outFormat), job.result.warnings);
    const Pumped p = pump(*reader, converting, why);
    if (p == Pumped::ReadFailed) return job.fail(std::string("cannot read ") + nameOf(job.inFormat) + ": " + why);
    return p == Pumped::Done || job.failOutput(std::string("cannot write ") + nameOf(job.outFormat) + ": " + why);
}

bool convertInto(Job &job) {
    try {
        if (job.options.thumbnailSide > 0 && job.inFormat != RasterFormat::Psd)
            return job.fail("thumbnail takes a Photoshop document");
        return job.inFormat == RasterFormat::Psd ? fromDocument(job) : fromRaster(job);
    } catch (const std::bad_alloc &) {
        return job.fail("out of memory");
    } catch (const std::exception &e) {
        return job.fail(std::string("an unexpected failure: ") + e.what());
    }
}

// A picture goes to standard output as it is written; a document, which the
// filter writes by name, through a temporary file copied there.
bool toStandardOutput(Job &job) {
    if (job.outFormat != RasterFormat::Psd) {
        job.outPath = "-";
        return convertInto(job);
    }
    TemporaryFile document(".psd");
    if (!document.made()) return job.fail("cannot make a temporary file");
    job.outPath = document.path();
    if (!convertInto(job)) return false;
    std::string why;
    return copyFile(document.path(), "-", why) || job.failOutput(why);
}

bool sameFamily(RasterFormat a, RasterFormat b) { return a == b || (isNetpbm(a) && isNetpbm(b)); }

// The input's format from its content; its name decides only where the
// content says nothing. A name that says otherwise is warned of.
bool inputFormatOf(const FrontMatter &front, const std::string &shownName, ConversionResult &r, RasterFormat &format) {
    std::string other;
    const RasterFormat content = formatFromContent(front.prefix, front.prefixLength, other);
    const RasterFormat named = shownName == "-" ? RasterFormat::Unknown : formatFromExtension(shownName);
    if (!other.empty()) {
        r.error = other + ", which psdtool does not read";
        return false;
    }
    if (content == RasterFormat::Unknown) {
        if (named == RasterFormat::Psd || named == RasterFormat::Unknown) {
            r.error = named == RasterFormat::Psd ? "cannot read the document: not a Photoshop document"
                                                 : "not a PNG, Netpbm file or Photoshop document";
            return false;
        }
        format = named;
        return true;
    }
    if (named != RasterFormat::Unknown && !sameFamily(named, content))
        r.warnings.push_back(std::string("it holds a ") + formatName(content) + ", though its name says " + formatName(named) +
                             ": read as a " + formatName(content));
    format = content;
    return true;
}

// Standard input, when no --from names its format, is kept in a temporary
// file first, so that its first bytes can say what it is.
bool spoolStandardInput(std::unique_ptr<TemporaryFile> &spooled, const Limits &limits, ConversionResult &r) {
    spooled = std::make_unique<TemporaryFile>(".in");
    std::string why;
    StreamBound bound(limits);
    if (!spooled->made()) r.error = "cannot make a temporary file";
    else if (!copyFile("-", spooled->path(), why, &bound))
        r.error = bound.overCeiling() ? why + limitAdvice(LimitHit::Pixels)
                                      : "cannot keep standard input in a temporary file: " + why;
    if (bound.cut())
        r.warnings.push_back("standard input goes on past the end of the document it holds: the rest is not read");
    return r.error.empty();
}

}  // namespace

ConversionResult convertFile(const FilterLibrary &lib, const std::string &input, const std::string &output,
                             const ConversionOptions &options) {
    ConversionResult r;
    const RasterFormat outFormat = outputFormatOf(output, options.toFormat);
    if (outFormat == RasterFormat::Unknown) {
        r.error = std::string("unknown output format ") + kFormats;
        r.about = output;
        return r;
    }
    r.error = inputProblem(input);
    if (!r.error.empty()) return r;
    if (sameFile(input, output)) {
        r.error = "the output would overwrite the input";
        return r;
    }
    // Whatever keeps the output from being written is said before any work.
    std::unique_ptr<OutputFile> out;
    if (output != "-") {
        out = std::make_unique<OutputFile>(output, outFormat == RasterFormat::Psd);
        if (!out->problem().empty()) {
            r.error = std::string("cannot write ") + nameOf(outFormat) + ": " + out->problem();
            r.about = output;
            return r;
        }
    }
    // A document from a pipe is copied to a temporary file first: the
    // filter opens and seeks documents by name. So is any input of - whose
    // format no --from names.
    std::unique_ptr<TemporaryFile> spooled;
    std::string source = input;
    RasterFormat inFormat = options.fromFormat;
    const bool streamed = input == "-" && inFormat != RasterFormat::Unknown && inFormat != RasterFormat::Psd;
    if (input == "-" && !streamed) {
        if (!spoolStandardInput(spooled, options.limits, r)) return r;
        source = spooled->path();
    }
    // One reading of the input's front matter says what it is and, for a
    // document, all the host asks before the filter's own reads.
    const FrontMatter front = streamed ? FrontMatter{} : readFrontMatter(source, Reach::Load);
    if (!streamed && options.fromFormat == RasterFormat::Unknown && !inputFormatOf(front, input, r, inFormat)) return r;
    std::string outPath;
    Job job{lib, source, front, inFormat, outFormat, outPath, output, options, r};
    if (!out) {
        r.ok = toStandardOutput(job);
        return r;
    }
    outPath = out->writePath();
    if (!convertInto(job)) return r;
    r.ok = out->commit(r.error);
    if (!r.ok) r.about = output;
    return r;
}

}  // namespace psdtool
