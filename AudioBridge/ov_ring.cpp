// The sample ring. A missing ring or buffer at the public edge gives the
// neutral answer 0.
// The producer reads its own write index plainly and the
// consumer's read index with acquire ordering, fills slots, then publishes
// with a release store; the consumer mirrors it, so the samples (and times)
// written before a publish are visible once the other side loads the index.

#include "BridgeRecords.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace ov::bridge {

ov_ring* makeRing(std::uint32_t capacity, bool timed)
{
    if (capacity == 0)
        return nullptr;
    ov_ring* ring = new (std::nothrow) ov_ring;
    if (!ring)
        return nullptr;
    ring->capacity = capacity;
    ring->samples = new (std::nothrow) float[capacity]();
    if (timed)
        ring->times = new (std::nothrow) double[capacity]();
    if (!ring->samples || (timed && !ring->times)) {
        ov_ring_destroy(ring);
        return nullptr;
    }
    return ring;
}

} // namespace ov::bridge

extern "C" {

ov_ring* ov_ring_create(uint32_t capacity)
{
    return ov::bridge::makeRing(capacity, false);
}

void ov_ring_destroy(ov_ring* ring)
{
    if (!ring)
        return;
    delete[] ring->times;
    delete[] ring->samples;
    delete ring;
}

uint32_t ov_ring_count(const ov_ring* ring)
{
    if (!ring)
        return 0;
    const std::uint64_t read = ring->readIndex.load(std::memory_order_acquire);
    const std::uint64_t write = ring->writeIndex.load(std::memory_order_acquire);
    if (write < read)
        return 0;
    return std::uint32_t(std::min<std::uint64_t>(write - read, ring->capacity));
}

uint32_t ov_ring_write(ov_ring* ring, const float* samples, uint32_t n)
{
    if (!ring || (!samples && n > 0))
        return 0;
    const std::uint64_t write = ring->writeIndex.load(std::memory_order_relaxed);
    const std::uint64_t read = ring->readIndex.load(std::memory_order_acquire);
    const std::uint64_t space = read + ring->capacity - write;
    const auto accepted = std::uint32_t(std::min<std::uint64_t>(n, space));
    for (std::uint32_t i = 0; i < accepted; ++i) {
        const float sample = samples[i];
        ring->samples[(write + i) % ring->capacity] = std::isfinite(sample) ? sample : 0.0f;
    }
    ring->writeIndex.store(write + accepted, std::memory_order_release);
    ring->dropped.fetch_add(n - accepted, std::memory_order_relaxed);
    return accepted;
}

uint32_t ov_ring_read(ov_ring* ring, float* destination, uint32_t n)
{
    if (!ring || (!destination && n > 0))
        return 0;
    const std::uint64_t read = ring->readIndex.load(std::memory_order_relaxed);
    const std::uint64_t write = ring->writeIndex.load(std::memory_order_acquire);
    const auto count = std::uint32_t(std::min<std::uint64_t>(n, write - read));
    for (std::uint32_t i = 0; i < count; ++i)
        destination[i] = ring->samples[(read + i) % ring->capacity];
    ring->readIndex.store(read + count, std::memory_order_release);
    return count;
}

uint64_t ov_ring_dropped(const ov_ring* ring)
{
    if (!ring)
        return 0;
    return ring->dropped.load(std::memory_order_acquire);
}

uint32_t ov_ring_trim(ov_ring* ring, uint32_t keep)
{
    if (!ring)
        return 0;
    const std::uint64_t read = ring->readIndex.load(std::memory_order_relaxed);
    const std::uint64_t write = ring->writeIndex.load(std::memory_order_acquire);
    const std::uint64_t available = write - read;
    if (available <= keep)
        return 0;
    ring->readIndex.store(write - keep, std::memory_order_release);
    return std::uint32_t(available - keep);
}

} // extern "C"
