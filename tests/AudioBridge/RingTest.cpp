// The sample ring: what fits is stored in order and the rest counted as
// dropped, non-finite samples become 0, indices wrap over the raw storage,
// and one producer and one consumer on two threads see every sample once.

#include "BridgeHandles.h"
#include "BridgeRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

using ov::RingHandle;

// Empties the ring. The buffer has 8 places more than the capacity, so a read that returned too
// much would show up as extra samples.
std::vector<float> readAll(ov_ring* ring)
{
    std::vector<float> out(ring->capacity + 8, -1.0f);
    out.resize(ov_ring_read(ring, out.data(), std::uint32_t(out.size())));
    return out;
}

TEST(Ring, RefusesZeroCapacityAndAnswersNullNeutrally)
{
    EXPECT_EQ(ov_ring_create(0), nullptr);
    ov_ring_destroy(nullptr);
    float sample = 1;
    EXPECT_EQ(ov_ring_write(nullptr, &sample, 1), 0u);
    EXPECT_EQ(ov_ring_read(nullptr, &sample, 1), 0u);
    EXPECT_EQ(ov_ring_count(nullptr), 0u);
    EXPECT_EQ(ov_ring_trim(nullptr, 0), 0u);
    // Starts at 5 so that the zero below proves the call wrote the time even without a bridge.
    double time = 5;
    EXPECT_EQ(ov_bridge_read_timed(nullptr, &sample, 1, &time), 0u);
    EXPECT_EQ(time, 0.0);
    EXPECT_EQ(ov_bridge_stats(nullptr).captured, 0u);
    EXPECT_FALSE(ov_bridge_capture_drained(nullptr));
    ov_bridge_mute_output(nullptr);
    ov_bridge_stop(nullptr);
}

TEST(Ring, StartsZeroedWithoutTimes)
{
    RingHandle ring(ov_ring_create(7));
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->times, nullptr);
    for (std::uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(ring->samples[i], 0.0f);
    EXPECT_EQ(ov_ring_count(ring.get()), 0u);
}

TEST(Ring, WriteStoresWhatFitsAndCountsTheRestAsDropped)
{
    RingHandle ring(ov_ring_create(5));
    const std::vector<float> input { 1, 2, 3, 4, 5, 6, 7 };
    EXPECT_EQ(ov_ring_write(ring.get(), input.data(), 3), 3u);
    // Three of five places are taken, so of these four samples 4 and 5 are stored while 6 and 7
    // are dropped.
    EXPECT_EQ(ov_ring_write(ring.get(), input.data() + 3, 4), 2u);
    EXPECT_EQ(ov_ring_dropped(ring.get()), 2u);
    EXPECT_EQ(ov_ring_count(ring.get()), 5u);
    EXPECT_EQ(readAll(ring.get()), (std::vector<float> { 1, 2, 3, 4, 5 }));
    // The ring is empty here, and a write of nothing must leave the dropped count at 2.
    EXPECT_EQ(ov_ring_write(ring.get(), input.data(), 0), 0u);
    EXPECT_EQ(ov_ring_dropped(ring.get()), 2u);
}

TEST(Ring, NonFiniteSamplesAreStoredAsZero)
{
    RingHandle ring(ov_ring_create(8));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> input { 0.5f, nan, inf, -inf, -0.5f };
    ov_ring_write(ring.get(), input.data(), 5);
    // NaN is unequal to itself, so this comparison could not pass if one were still stored.
    EXPECT_EQ(readAll(ring.get()), (std::vector<float> { 0.5f, 0.0f, 0.0f, 0.0f, -0.5f }));
}

TEST(Ring, WrapsOverTheRawStorageOfAnyCapacity)
{
    // 3 is no power of two: the slot is the index modulo the capacity.
    RingHandle ring(ov_ring_create(3));
    // Writing and reading two samples first moves both indices to 2, so the next pair straddles
    // the end of the storage.
    const std::vector<float> first { 1, 2 };
    const std::vector<float> second { 3, 4 };
    ov_ring_write(ring.get(), first.data(), 2);
    EXPECT_EQ(readAll(ring.get()), first);
    ov_ring_write(ring.get(), second.data(), 2);
    // Index 2 sits in slot 2, index 3 wraps to slot 0.
    EXPECT_EQ(ring->samples[2], 3.0f);
    EXPECT_EQ(ring->samples[0], 4.0f);
    EXPECT_EQ(readAll(ring.get()), second);
    // The indices count on past the capacity and are not reduced to slots, so both stand at 4 in a
    // ring of 3.
    EXPECT_EQ(ring->readIndex.load(), 4u);
    EXPECT_EQ(ring->writeIndex.load(), 4u);
}

TEST(Ring, TrimKeepsTheNewestSamples)
{
    struct Case {
        std::uint32_t queued;
        std::uint32_t keep;
        std::uint32_t discarded;
    };
    // With 10 queued and 4 to keep, samples 0 to 5 go and 6 to 9 stay. Asking to keep more than is
    // queued discards nothing.
    for (const Case c : { Case { 10, 4, 6 }, Case { 10, 10, 0 }, Case { 3, 10, 0 }, Case { 0, 0, 0 } }) {
        RingHandle ring(ov_ring_create(16));
        std::vector<float> input(c.queued);
        for (std::uint32_t i = 0; i < c.queued; ++i)
            input[i] = float(i);
        ov_ring_write(ring.get(), input.data(), c.queued);
        EXPECT_EQ(ov_ring_trim(ring.get(), c.keep), c.discarded) << c.queued << " keep " << c.keep;
        const std::vector<float> rest = readAll(ring.get());
        EXPECT_EQ(rest, std::vector<float>(input.begin() + c.discarded, input.end()));
    }
}

TEST(Ring, CountIsZeroWhenTheWriteIndexIsBehind)
{
    RingHandle ring(ov_ring_create(4));
    // Sets the indices directly to 10 and 9; in unsigned arithmetic 9 - 10 would wrap to a huge
    // count.
    ring->readIndex.store(10);
    ring->writeIndex.store(9);
    EXPECT_EQ(ov_ring_count(ring.get()), 0u);
}

TEST(Ring, OneProducerAndOneConsumerSeeEverySampleOnceInOrder)
{
    // Stays below 2^24, so each sample number is exact as a float and can be compared for
    // equality.
    constexpr std::uint32_t kTotal = 200'000;
    // 97 is a multiple of neither block size, 13 or 17, so blocks meet the wrap at changing
    // offsets.
    RingHandle ring(ov_ring_create(97));
    std::thread producer([&] {
        std::uint32_t next = 0;
        float block[13];
        while (next < kTotal) {
            const std::uint32_t n = std::min<std::uint32_t>(13, kTotal - next);
            for (std::uint32_t i = 0; i < n; ++i)
                block[i] = float(next + i);
            // Advances by what was stored, so samples that did not fit are offered again in the
            // next block.
            next += ov_ring_write(ring.get(), block, n);
            if (next < kTotal)
                std::this_thread::yield();
        }
    });
    std::uint32_t expected = 0;
    // Collected in a flag and checked after the join, since leaving the test with the thread still
    // joinable would terminate the program.
    bool ordered = true;
    float block[17];
    while (expected < kTotal) {
        const std::uint32_t n = ov_ring_read(ring.get(), block, 17);
        for (std::uint32_t i = 0; i < n; ++i)
            ordered = ordered && block[i] == float(expected + i);
        expected += n;
        if (n == 0)
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(ov_ring_count(ring.get()), 0u);
}

} // namespace
