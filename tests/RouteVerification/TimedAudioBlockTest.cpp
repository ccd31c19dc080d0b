/*
 * Checks the binary record that carries one audio block through a pipe, in both directions.
 * Records are encoded, sometimes altered at fixed byte offsets, written to a TestPipe and read
 * back with TimedAudioBlock::read(). A read ends in one of four ways: a block, nothing at a clean
 * end of stream, a VerificationError for a bad or cut record, or a system error when the
 * descriptor itself fails.
 */
#include "TestPipe.h"
#include "TimedAudioBlock.h"
#include "VerificationError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace ov {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Overwrites four bytes in little-endian order whatever the host's own order. The offsets used
// below are 4 for the sample count, 8 for the kind, 12 for the reserved field and 24 onwards for
// the samples; the bytes must already reach at + 4.
void setU32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

void setTime(Bytes& bytes, double time)
{
    // The time is a 64-bit double at offset 16. Copying its bit pattern lets NaN and infinity
    // through unchanged.
    const auto bits = std::bit_cast<std::uint64_t>(time);
    for (int i = 0; i < 8; ++i)
        bytes[16 + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
}

// What reading the bytes (then the end of the stream) gives: the block, or
// the error's message.
struct ReadOutcome {
    std::optional<TimedAudioBlock> block;
    std::string error;
};

// All bytes are written before anything reads, so they must fit in the pipe: a record of 8192
// samples takes 24 + 4 * 8192 = 32792 bytes, under Linux's usual 65536. Closing the write end
// first turns a short record into an end of stream instead of a read that waits for ever.
ReadOutcome readAll(const Bytes& bytes)
{
    test::TestPipe pipe;
    pipe.writeBytes(bytes);
    pipe.closeWrite();
    ReadOutcome outcome;
    try {
        outcome.block = TimedAudioBlock::read(pipe.readEnd());
    } catch (const VerificationError& error) {
        outcome.error = error.message();
        EXPECT_STREQ(error.what(), outcome.error.c_str());
    }
    return outcome;
}

TEST(TimedAudioBlock, EncodesTheLittleEndianRecord)
{
    const TimedAudioBlock block { 2, 1.5, { 1.0f, -0.5f } };
    // After the four magic bytes come the sample count 2, the kind 2 and a zero reserved field.
    // 1.5 is 0x3FF8000000000000, so its F8 3F comes last; 1.0f is 0x3F800000 and -0.5f is
    // 0xBF000000.
    const Bytes expected { 0x46, 0x52, 0x56, 0x4F, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF };
    EXPECT_EQ(block.encoded(), expected);
    EXPECT_EQ(TimedAudioBlock::encode(2, 1.5, block.samples), expected);
}

TEST(TimedAudioBlock, ReadsBackWhatItEncodedWhateverTheReservedField)
{
    std::vector<float> full(TimedAudioBlock::maxSamples);
    for (std::size_t i = 0; i < full.size(); ++i)
        full[i] = std::sin(float(i) * 0.01f) * 0.5f;
    struct Case {
        TimedAudioBlock block;
        std::uint32_t reserved;
    };
    // 5e-324 is the smallest positive double: a time only has to be above zero. The largest finite
    // float shows that samples are not held to the range -1 to 1.
    const Case cases[] = {
        { { 1, 1234.000020833, { 0.25f } }, 0 },
        { { 2, 5e-324, { -1.0f, 1.0f, std::numeric_limits<float>::max() } }, 7 },
        { { 1, 86400.5, full }, 0xDEADBEEF },
    };
    for (const Case& c : cases) {
        Bytes bytes = c.block.encoded();
        // The encoder writes zero here, so other values have to be patched in afterwards; the
        // reader must ignore them.
        setU32(bytes, 12, c.reserved);
        const ReadOutcome outcome = readAll(bytes);
        ASSERT_TRUE(outcome.block) << outcome.error;
        EXPECT_EQ(outcome.block->kind, c.block.kind);
        EXPECT_EQ(outcome.block->time, c.block.time);
        EXPECT_EQ(outcome.block->samples, c.block.samples);
    }
}

TEST(TimedAudioBlock, RefusesBadAndCutRecords)
{
    const Bytes valid = TimedAudioBlock { 1, 2.0, { 0.1f, 0.2f, 0.3f, 0.4f } }.encoded();
    // Works on a copy, so every case departs from the same valid 40-byte record (24 of header,
    // four samples of 4) in just one place.
    auto changed = [&](auto change) {
        Bytes bytes = valid;
        change(bytes);
        return bytes;
    };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::string invalid = "Invalid reference packet";
    const std::string truncated = "Truncated reference packet";
    const std::string nonfinite = "Nonfinite reference";
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error; // "" = a clean end, no block
    };
    // The message depends on where the bytes stop: inside the header or inside the samples is
    // truncated, but a whole header with no sample byte after it is invalid. Offset 36 is the
    // fourth sample, 24 + 3 * 4, so the check for finite values must reach the last one.
    const Case cases[] = {
        { "no bytes at all", {}, "" },
        { "10 bytes", Bytes(valid.begin(), valid.begin() + 10), truncated },
        { "header only", Bytes(valid.begin(), valid.begin() + 24), invalid },
        { "header and part of the samples", Bytes(valid.begin(), valid.end() - 3), truncated },
        { "wrong magic", changed([](Bytes& b) { b[3] = 0x50; }), invalid },
        { "no samples", changed([](Bytes& b) { setU32(b, 4, 0); }), invalid },
        { "8193 samples", changed([](Bytes& b) { setU32(b, 4, 8193); }), invalid },
        // Refused from the header alone: nothing is allocated for 16 GiB.
        { "2^32 - 1 samples", changed([](Bytes& b) { setU32(b, 4, 0xFFFFFFFF); }), invalid },
        { "kind 0", changed([](Bytes& b) { setU32(b, 8, 0); }), invalid },
        { "kind 3", changed([](Bytes& b) { setU32(b, 8, 3); }), invalid },
        { "time 0", changed([](Bytes& b) { setTime(b, 0); }), invalid },
        { "negative time", changed([](Bytes& b) { setTime(b, -1); }), invalid },
        { "infinite time", changed([](Bytes& b) { setTime(b, inf); }), invalid },
        { "NaN time", changed([](Bytes& b) { setTime(b, nan); }), invalid },
        { "NaN last sample", changed([](Bytes& b) { setU32(b, 36, 0x7FC00000); }), nonfinite },
        { "infinite first sample", changed([](Bytes& b) { setU32(b, 24, 0xFF800000); }), nonfinite },
    };
    for (const Case& c : cases) {
        const ReadOutcome outcome = readAll(c.bytes);
        EXPECT_EQ(outcome.error, c.error) << c.what;
        EXPECT_FALSE(outcome.block) << c.what;
    }
}

TEST(TimedAudioBlock, ReadsRecordsThatArriveInPiecesUntilTheStreamEnds)
{
    const TimedAudioBlock first { 1, 10.0, std::vector<float>(480, 0.125f) };
    const TimedAudioBlock second { 2, 10.01, std::vector<float>(7, -0.25f) };
    Bytes stream = first.encoded();
    const Bytes more = second.encoded();
    stream.insert(stream.end(), more.begin(), more.end());

    test::TestPipe pipe;
    std::thread writer([&] {
        // Pieces that cut the header, the time and the samples.
        for (std::size_t at = 0; at < stream.size();) {
            // The 1996 bytes leave as pieces of 5, 701, 701, 5 and 584. The first record ends at
            // byte 1944, inside the last piece, so a read must not take bytes beyond its own
            // record or the second one is lost.
            const std::size_t piece = std::min<std::size_t>(at % 3 == 0 ? 5 : 701, stream.size() - at);
            pipe.writeBytes(std::span(stream).subspan(at, piece));
            at += piece;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Without this close the third read would wait for ever instead of reporting the end.
        pipe.closeWrite();
    });
    const auto a = TimedAudioBlock::read(pipe.readEnd());
    const auto b = TimedAudioBlock::read(pipe.readEnd());
    const auto end = TimedAudioBlock::read(pipe.readEnd());
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable terminates the process.
    writer.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->encoded(), first.encoded());
    EXPECT_EQ(b->encoded(), second.encoded());
    EXPECT_FALSE(end);
}

TEST(TimedAudioBlock, PassesOnAFailingReadAsASystemError)
{
    test::TestPipe pipe;
    // The write end cannot be read: read(2) fails with EBADF.
    try {
        TimedAudioBlock::read(pipe.writeEnd());
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EBADF);
    }
}

} // namespace
} // namespace ov
