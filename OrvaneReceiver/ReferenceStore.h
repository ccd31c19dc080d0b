#pragma once
// The reference blocks that the application streams to the receiver's
// standard input during a verification run, read on a thread of their own
// until the stream ends, fails or passes the memory bound.

#include "TimedAudioBlock.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class ReferenceStore {
public:
    // 130 s of 48 kHz audio, both kinds together (about 25 MB of samples);
    // the block that would pass it is refused.
    static constexpr std::int64_t maxSamples = 6'240'000;

    struct Snapshot {
        std::vector<TimedAudioBlock> blocks; // in arrival order
        std::optional<std::string> error; // why reading stopped early
        bool ended = false;
    };

    // Reads records from `fd` until the stream ends (ended, no error), a
    // record is bad or reading fails (the error's text), or the memory
    // bound is passed ("Reference memory bound exceeded"). Blocks; the
    // receiver's reader thread.
    void read(int fd);

    bool ended() const;
    Snapshot snapshot() const;

private:
    void stop(std::optional<std::string> error);

    mutable std::mutex lock_;
    std::vector<TimedAudioBlock> blocks_;
    std::int64_t total_ = 0; // the refused block included
    std::optional<std::string> error_;
    bool ended_ = false;
};

} // namespace ov
