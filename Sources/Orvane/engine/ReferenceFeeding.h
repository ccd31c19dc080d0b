#pragma once
// What the worker hands a running delivery check: the captured input and
// the delivered output, as timestamped 48 kHz blocks for the receiver
// helper. The route verification library implements it (its reference
// feed); until a check runs the worker offers nothing.

#include <cstdint>
#include <span>

namespace ov {

class ReferenceFeeding {
public:
    // Block kinds of the reference record.
    static constexpr std::uint32_t microphoneInput = 1;
    static constexpr std::uint32_t processedOutput = 2;

    virtual ~ReferenceFeeding() = default;

    // One block: its kind, the host-clock time of its first sample
    // (ov_host_seconds) and 48 kHz samples, valid only during the call.
    // Only tries the feed's lock: a busy, not yet enabled or closed feed
    // skips the block. Worker queue; never waits.
    virtual void offer(std::uint32_t kind, double time, std::span<const float> samples) = 0;
    // Disables the feed and drops what is pending. Idempotent; safe from
    // the worker queue.
    virtual void close() = 0;
};

} // namespace ov
