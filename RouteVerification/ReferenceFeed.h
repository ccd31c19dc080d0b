#pragma once
// The application's writer of the reference stream: takes microphone-input
// and processed-output blocks from the engine's processing tick without
// ever making it wait, and writes their records to the receiver helper's
// standard-input pipe on a queue of its own ("Orvane.verification.pipe").
//
// Lifecycle: created (offers are discarded) -> begin() (a drain at once,
// then every 5 ms) -> close() (final; pending records are dropped and the
// pipe is closed, which tells the receiver that the reference is
// complete). A write that fails (the receiver exited or closed its input)
// closes the feed; SIGPIPE stays blocked on the writer's own thread, so a
// dead reader never ends the process, whatever the process's SIGPIPE
// disposition.

#include "SerialQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace ov {

class ReferenceFeed : public std::enable_shared_from_this<ReferenceFeed> {
public:
    // At most this many records wait for the drain; a further block is lost
    // and counted. 64 records at a 5 ms drain bound both memory and the
    // delay between an offer and its write.
    static constexpr std::size_t maxPending = 64;
    static constexpr double drainInterval = 0.005;

    // Takes ownership of `fd`, the write end of the receiver's
    // standard-input pipe, and makes it non-blocking. Writes nothing yet.
    static std::shared_ptr<ReferenceFeed> create(int fd);
    // Closes the pipe if close() never ran. Owners close the feed first.
    ~ReferenceFeed();

    ReferenceFeed(const ReferenceFeed&) = delete;
    ReferenceFeed& operator=(const ReferenceFeed&) = delete;

    // Starts writing: the receiver announced that it captures. Runs once; a
    // second call, or one after close(), does nothing. Any thread.
    void begin();
    // One block of 48 kHz samples (valid only during the call) with the host
    // time of its first sample. Processed-output blocks (kind 2) are stamped
    // on a gapless timeline from the first one accepted: its offered time
    // plus the processed samples offered since, lost ones included. Only
    // tries the lock: a busy lock, a feed not begun or closed, or 64 pending
    // records lose the block. The engine's queue; never waits.
    void offer(std::uint32_t kind, double time, std::span<const float> samples);
    // Ends the stream: drops what is pending and closes the pipe once no
    // write is in progress. A record already partly written is finished
    // first (for up to 3 s while the reader lives), so the stream ends at a
    // record boundary. Idempotent; any thread; never waits itself.
    void close();
    // Blocks lost because 64 records were pending.
    int droppedPackets() const;
    // True once the stream has ended: close() ran or a write failed.
    bool ended() const;

private:
    explicit ReferenceFeed(int fd);

    void drain();
    // Writes one record; false when the feed must end (a write failed, or
    // the feed was closed while the pipe was full).
    bool writeRecord(std::span<const std::uint8_t> record);

    mutable std::mutex lock_;
    // Guarded by lock_.
    std::vector<std::vector<std::uint8_t>> pending_;
    bool enabled_ = false;
    bool ended_ = false;
    int dropped_ = 0;
    std::optional<double> postStart_;
    std::uint64_t postSamples_ = 0;
    std::shared_ptr<RepeatingTimer> timer_;

    // Processed samples of blocks lost to a busy lock after the timeline
    // began; the next accepted block folds them into postSamples_. Only the
    // offering thread writes these two.
    std::atomic<bool> timelineStarted_ { false };
    std::atomic<std::uint64_t> lostPostSamples_ { 0 };
    // Set by close(); lets a drain that waits for a full pipe give up.
    std::atomic<bool> closing_ { false };

    // Written only on the queue's thread; closed there after the running
    // drain (or by the destructor when close() never ran), so a number
    // that may name another file by then is never written again.
    const int fd_;
    // The records the running drain writes; keeps its capacity. Queue only.
    std::vector<std::vector<std::uint8_t>> writing_;
    // Declared last: destroyed first, it finishes its queued tasks (the
    // descriptor's close among them) while the rest still exists.
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace ov
