// The one way from a document to a sink, for every host: open it within
// the limits, draw it from its layers where asked, choose one layer where
// asked, read its rows into the sink (or a PNG), and say where and why it
// stopped in one failure, which each host puts in its own words.
#pragma once

#include <string>
#include <vector>

#include "host/pipeline/document_description.h"
#include "host/pipeline/document_rows.h"
#include "host/pipeline/kept_rows.h"
#include "host/png/png_writer.h"

namespace psdhost {

// Where the way stopped.
enum class PipelineStop {
    None,
    Refused,             // the document is refused or unreadable (see refusal, limit)
    NotDrawable,         // drawing from the layers was asked and cannot be done
    NoSuchLayer,         // the layer named is not in the document
    LayerWithoutPixels,  // the layer named has no pixels of its own
    Reading,             // the read failed (see status)
    Sink,                // the sink or a conversion failed
};

struct PipelineFailure {
    PipelineStop stop = PipelineStop::None;
    Refusal refusal = Refusal::None;  // Refused
    LimitHit limit = LimitHit::None;  // Refused by the limits
    int32_t status = 0;               // Reading: the filter's status
    int32_t layer = -1;               // LayerWithoutPixels: the layer's index
    std::string why;                  // one line, in the pipeline's words
};

struct OpenChoices {
    Limits limits;
    Reach reach = Reach::Load;
    bool checkColours = false;  // work out how transparent colours are stored
    bool fromLayers = false;    // draw the document from its layers
    const FrontMatter *front = nullptr;  // the front matter, where the caller read it already
};

class DocumentPipeline {
public:
    DocumentPipeline(const FilterLibrary &lib, std::string path) : lib_(lib), path_(std::move(path)) {}

    // False: failure() says why. The description is made whether or not.
    bool open(const OpenChoices &choices);
    Opened &opened() { return opened_; }
    Description &description() { return opened_.description; }
    // The layer section, read once.
    const LayerSection &layers();
    // How transparent colours are stored, for a document opened without it.
    void examineStoredColours();

    // The layer named by index or name, once it has pixels of its own;
    // null: failure() says why.
    const Layer *chooseLayer(const std::string &indexOrName);
    // The layers named hidden and shown, as the drawing's choices; false:
    // failure() says which is not there.
    bool chooseDrawing(const std::vector<std::string> &hidden, const std::vector<std::string> &shown,
                       DrawChoices &draw);

    // The rows into the sink; false: failure() says why.
    bool read(const RowsWanted &wanted, RowWriter &sink);
    // An 8-bit document that oneLoadServes into rows the sink keeps.
    bool readOnce(KeptRows &sink);
    // The rows as a PNG at path, marked with the picture's profile and,
    // unless dropped, resolution.
    bool readIntoPng(const RowsWanted &wanted, const std::string &path, PngEffort effort, unsigned threads,
                     bool keepResolution = true);

    const PipelineFailure &failure() const { return failure_; }
    // What the read warned of, beside the description's notes.
    std::vector<std::string> &warnings() { return warnings_; }

private:
    bool stop(PipelineStop where, std::string why);
    bool ended(int32_t status, const Layer *layer, const std::string &why);

    const FilterLibrary &lib_;
    const std::string path_;
    Opened opened_;
    PipelineFailure failure_;
    std::vector<std::string> warnings_;
};

}  // namespace psdhost
