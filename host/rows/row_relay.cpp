#include "host/rows/row_relay.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "filter/flt.h"
#include "kernel/threads_available.h"

namespace psdhost {

namespace {

constexpr size_t kChunks = 16;
// A waiting side is woken only when this many chunks are ready for it (or
// the other side is done): a wake-up is a system call and a switch, dearer
// on a virtual machine than copying a chunk. The first chunk wakes the
// consumer at once, so that it starts as early as it can.
constexpr size_t kWakeAfter = kChunks / 2;

// What the two threads share, under its mutex. Chunk published % kChunks is
// the producer's to fill while published - consumed < kChunks; chunks
// consumed .. published - 1 are the consumer's to read.
struct RelayState {
    std::mutex m;
    std::condition_variable changed;
    RowFormat format;
    bool begun = false;
    bool ended = false;      // the producer has returned
    bool cancelled = false;  // the consumer's writer failed: the load stops
    bool producerWaits = false;
    bool consumerWaits = false;
    size_t published = 0;
    size_t consumed = 0;
    size_t rowBytes = 0;
    size_t rowsPerChunk = 0;
    size_t rowsIn[kChunks] = {};  // of each chunk, once published
    // The chunks' bytes, one block made by the calling thread: the
    // allocator hands the same block to the next read, where chunks made
    // by each read's new thread cost a page fault a page every time.
    std::unique_ptr<uint8_t[]> ring;
    size_t ringBytes = 0;
    int32_t status = 0;
    std::string why;

    bool enoughForTheConsumer() const { return published - consumed >= (consumed == 0 ? 1 : kWakeAfter) || ended; }
    bool enoughForTheProducer() const { return cancelled || published - consumed <= kChunks - kWakeAfter; }
    // Chunk i (of the ring's kChunks) holds rowsPerChunk rows.
    uint8_t *chunk(size_t i) const { return ring.get() + i % kChunks * rowsPerChunk * rowBytes; }
};

// The writer the producer fills: rows into the chunk it holds, published
// when full and when the load finishes.
class RelayWriter : public RowWriter {
public:
    RelayWriter(RelayState &s, size_t chunkBytes) : s_(s), chunkBytes_(chunkBytes) {}

    bool begin(const RowFormat &format, std::string &) override {
        const size_t rowBytes = format.rowBytes();
        const size_t rows = rowBytes == 0 ? 1 : std::max<size_t>(1, chunkBytes_ / rowBytes);
        // Only a row longer than a chunk needs a larger ring.
        if (s_.ringBytes < kChunks * rows * rowBytes) {
            s_.ring.reset(new uint8_t[kChunks * rows * rowBytes]);
            s_.ringBytes = kChunks * rows * rowBytes;
        }
        std::lock_guard<std::mutex> lock(s_.m);
        s_.format = format;
        s_.rowBytes = rowBytes;
        s_.rowsPerChunk = rows;
        s_.begun = true;
        s_.changed.notify_all();
        return !s_.cancelled;
    }

    bool writeRow(const uint8_t *row, std::string &) override {
        if (filling_ == nullptr && !takeFreeChunk()) return false;
        std::memcpy(filling_ + filled_ * s_.rowBytes, row, s_.rowBytes);
        if (++filled_ == s_.rowsPerChunk) publish();
        return true;
    }

    bool finish(std::string &) override {
        flush();
        return true;
    }

    // The rows of a chunk not yet full, which a load that fails part way
    // has delivered as well.
    void flush() {
        if (filling_ != nullptr) publish();
    }

private:
    bool takeFreeChunk() {
        std::unique_lock<std::mutex> lock(s_.m);
        if (!s_.cancelled && s_.published - s_.consumed == kChunks) {
            s_.producerWaits = true;
            s_.changed.wait(lock, [this] { return s_.enoughForTheProducer(); });
            s_.producerWaits = false;
        }
        if (s_.cancelled) return false;
        filling_ = s_.chunk(s_.published);
        filled_ = 0;
        return true;
    }

    void publish() {
        std::lock_guard<std::mutex> lock(s_.m);
        s_.rowsIn[s_.published % kChunks] = filled_;
        filling_ = nullptr;
        ++s_.published;
        if (s_.consumerWaits && s_.enoughForTheConsumer()) s_.changed.notify_all();
    }

    RelayState &s_;
    size_t chunkBytes_;
    uint8_t *filling_ = nullptr;  // the chunk being filled, none between chunks
    size_t filled_ = 0;
};

// The producer's thread: its status and reason kept, its end told.
void produceInto(const RowProducer &produce, RelayState &s, size_t chunkBytes) {
    RelayWriter relay(s, chunkBytes);
    std::string why;
    int32_t status = kWriterFailed;
    try {
        status = produce(relay, why);
    } catch (const std::bad_alloc &) {
        why = "out of memory";
    } catch (...) {
        why = "an unexpected failure in a load";
    }
    relay.flush();
    std::lock_guard<std::mutex> lock(s.m);
    s.status = status;
    s.why = std::move(why);
    s.ended = true;
    s.changed.notify_all();
}

// The calling thread's side: every published chunk's rows into the writer,
// in order. False, with why set, when the writer failed.
bool consume(RelayState &s, RowWriter &writer, std::string &why) {
    std::unique_lock<std::mutex> lock(s.m);
    s.changed.wait(lock, [&s] { return s.begun || s.ended; });
    if (!s.begun) return true;
    const RowFormat format = s.format;
    lock.unlock();
    if (!writer.begin(format, why)) return false;
    for (;;) {
        lock.lock();
        if (s.consumed == s.published && !s.ended) {
            s.consumerWaits = true;
            s.changed.wait(lock, [&s] { return s.enoughForTheConsumer(); });
            s.consumerWaits = false;
        }
        if (s.consumed == s.published) return true;
        const uint8_t *chunk = s.chunk(s.consumed);
        const size_t rows = s.rowsIn[s.consumed % kChunks], rowBytes = s.rowBytes;
        lock.unlock();
        // The chunk is the consumer's until consumed moves past it.
        for (size_t r = 0; r < rows; ++r)
            if (!writer.writeRow(chunk + r * rowBytes, why)) return false;
        lock.lock();
        ++s.consumed;
        if (s.producerWaits && s.enoughForTheProducer()) s.changed.notify_all();
        lock.unlock();
    }
}

bool consumeCatching(RelayState &s, RowWriter &writer, std::string &why) {
    try {
        return consume(s, writer, why);
    } catch (const std::bad_alloc &) {
        why = "out of memory";
    } catch (...) {
        why = "an unexpected failure in the row callback";
    }
    return false;
}

void cancel(RelayState &s) {
    std::lock_guard<std::mutex> lock(s.m);
    s.cancelled = true;
    s.changed.notify_all();
}

}  // namespace

int32_t relayRows(const RowProducer &produce, RowWriter &writer, std::string &why, size_t chunkBytes) {
    RelayState s;
    std::thread producer;
    if (!krn::kThreadsAvailable) return produce(writer, why);
    try {
        s.ring.reset(new uint8_t[kChunks * chunkBytes]);
        s.ringBytes = kChunks * chunkBytes;
    } catch (const std::bad_alloc &) {
        return produce(writer, why);
    }
    try {
        producer = std::thread(produceInto, std::cref(produce), std::ref(s), chunkBytes);
    } catch (const std::system_error &) {
        return produce(writer, why);
    }
    const bool written = consumeCatching(s, writer, why);
    if (!written) cancel(s);
    producer.join();
    if (!written) return kWriterFailed;
    // The rows are all written; the load's end is the writer's.
    if (s.status == FLT_SUCCESS && !writer.finish(why)) return kWriterFailed;
    if (s.status != FLT_SUCCESS) why = s.why;
    return s.status;
}

}  // namespace psdhost
