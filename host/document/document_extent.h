// How far a document read as a stream can reach, learnt from its bytes as
// they pass: the header, the three section lengths, the compression and,
// for packed rows, the row-length table. A stream is then kept no further
// than the document it holds, whatever follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/document/document_limits.h"
#include "host/system/copy_bound.h"

namespace psdhost {

class DocumentExtent {
public:
    // Where a document's bytes may go on past what its numbers say (the pad
    // bytes some writers leave); a stream longer than that is refused.
    static constexpr uint64_t kSlack = 64 * 1024;
    static constexpr uint64_t kUnknown = UINT64_MAX;

    // The next bytes of the stream, in order.
    void take(const uint8_t *bytes, size_t count);
    // The document's last byte plus one once its numbers say it; kUnknown
    // before, and for a stream that holds no document or a header every
    // reader refuses.
    uint64_t end() const { return end_; }
    // The most bytes a stream holding it is kept to: its end and the slack.
    uint64_t most() const { return end_ > kUnknown - kSlack ? kUnknown : end_ + kSlack; }

private:
    enum class Next { Header, ResourcesLength, LayersLength, Compression, RowLength, Nothing };
    void fieldRead();
    void expect(Next next, uint64_t at, unsigned size);

    uint64_t taken_ = 0;
    Next next_ = Next::Header;
    uint64_t fieldAt_ = 0;
    unsigned fieldSize_ = 30;
    unsigned fieldFilled_ = 0;
    uint8_t field_[30] = {};
    int16_t version_ = 0;
    uint64_t channels_ = 0, height_ = 0, rowBytes_ = 0;  // the header's, once measurable
    uint64_t rowsLeft_ = 0;  // row-length entries still to come
    uint64_t packed_ = 0;    // the sum of those that came
    uint64_t end_ = kUnknown;
};

// The bytes of a stream being kept, admitted block by block: a stream that
// starts as a document no further than it reaches, and nothing past
// `ceiling` (from the pixel limit); any other stream as it comes, to the
// ceiling. What follows a document is left unread, as a reader of its file
// never looks at it.
class StreamBound : public CopyBound {
public:
    // The ceiling: room for what precedes a merged image (resources,
    // layers) beside eight bytes a pixel, the widest merged image, for as
    // many pixels as the limits allow; none where they allow any number.
    explicit StreamBound(const Limits &limits);
    // How many of the block's bytes are kept: fewer than count once the
    // document's end and its slack are reached, and nothing more is read.
    size_t admit(const uint8_t *bytes, size_t count) override;
    // The stream went past the ceiling, which only a stream holding no
    // document a reader takes does: it is refused.
    bool overCeiling() const override { return kept_ > ceiling_; }
    std::string refusal() const override;
    // Bytes followed the document and were left unread.
    bool cut() const { return cut_; }

private:
    DocumentExtent extent_;
    uint64_t ceiling_;
    uint64_t kept_ = 0;
    bool document_ = false;
    bool cut_ = false;
};

}  // namespace psdhost
