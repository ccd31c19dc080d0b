#include "ReferenceFeed.h"
#include "TestPipe.h"
#include "TimedAudioBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

namespace ov {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kInput = TimedAudioBlock::microphoneInput;
constexpr std::uint32_t kProcessed = TimedAudioBlock::processedOutput;

// The next record on the pipe, waiting at most two seconds for it; nothing
// at the end of the stream or when none came.
std::optional<TimedAudioBlock> nextRecord(test::TestPipe& pipe)
{
    if (!pipe.readable(2000))
        return std::nullopt;
    return TimedAudioBlock::read(pipe.readEnd());
}

// Fills the pipe to the last byte, as a reader that stopped reading would
// leave it; returns how many bytes went in.
std::size_t fillPipe(test::TestPipe& pipe)
{
    const int flags = ::fcntl(pipe.writeEnd(), F_GETFL);
    ::fcntl(pipe.writeEnd(), F_SETFL, flags | O_NONBLOCK);
    const std::vector<std::uint8_t> filler(4096, 0xAA);
    std::size_t total = 0;
    // Smaller and smaller pieces fill the last page to its end too.
    for (std::size_t piece = filler.size(); piece > 0; piece /= 4) {
        for (;;) {
            const ssize_t written = ::write(pipe.writeEnd(), filler.data(), piece);
            if (written <= 0)
                break;
            total += std::size_t(written);
        }
    }
    return total;
}

void skipBytes(test::TestPipe& pipe, std::size_t count)
{
    std::vector<std::uint8_t> buffer(4096);
    while (count > 0) {
        const ssize_t got = ::read(pipe.readEnd(), buffer.data(), std::min(count, buffer.size()));
        ASSERT_GT(got, 0);
        count -= std::size_t(got);
    }
}

TEST(ReferenceFeed, WritesOnlyBetweenBeginAndCloseAndStampsProcessedOutputGapless)
{
    test::TestPipe pipe;
    const auto feed = ReferenceFeed::create(pipe.releaseWrite());
    const std::vector<float> block(480, 0.5f);

    feed->offer(kInput, 9.0, block); // before begin(): discarded
    feed->begin();
    feed->begin(); // a second READY line starts nothing new
    feed->offer(kProcessed, 10.0, block);
    feed->offer(kInput, 9.995, std::vector<float>(100, 0.25f));
    feed->offer(kProcessed, 10.5, block); // its offered time is ignored
    feed->offer(kProcessed, 10.2, std::vector<float>(240, -0.5f));

    struct Expected {
        std::uint32_t kind;
        double time;
        std::size_t samples;
    };
    const Expected expected[] = {
        { kProcessed, 10.0, 480 },
        { kInput, 9.995, 100 },
        { kProcessed, 10.01, 480 },
        { kProcessed, 10.02, 240 },
    };
    for (const Expected& e : expected) {
        const auto record = nextRecord(pipe);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->kind, e.kind);
        EXPECT_DOUBLE_EQ(record->time, e.time);
        EXPECT_EQ(record->samples.size(), e.samples);
    }

    feed->close();
    feed->close();
    feed->offer(kInput, 11.0, block); // after close(): discarded
    feed->begin(); // no timer after close()
    EXPECT_TRUE(feed->ended());
    EXPECT_FALSE(nextRecord(pipe)) << "the stream ends at the close";
}

TEST(ReferenceFeed, AFeedReleasedWithoutCloseStillEndsTheStream)
{
    test::TestPipe pipe;
    auto feed = ReferenceFeed::create(pipe.releaseWrite());
    feed->begin();
    feed.reset();
    ASSERT_TRUE(pipe.readable(2000));
    EXPECT_FALSE(TimedAudioBlock::read(pipe.readEnd()));
}

TEST(ReferenceFeed, AFullQueueCountsLostBlocksThatStillAdvanceTheProcessedTimeline)
{
    test::TestPipe pipe;
    const std::size_t filler = fillPipe(pipe);
    const auto feed = ReferenceFeed::create(pipe.releaseWrite());
    feed->begin();
    // The drain takes this record and then waits for room in the pipe, so
    // that nothing leaves the queue while the blocks below arrive.
    feed->offer(kInput, 5.0, std::vector<float>(8, 0.1f));
    std::this_thread::sleep_for(100ms);

    const std::vector<float> block(480, 0.5f);
    for (int i = 0; i < 70; ++i)
        feed->offer(kProcessed, 20.0 + i, block);
    EXPECT_EQ(feed->droppedPackets(), 6);

    skipBytes(pipe, filler);
    const auto marker = nextRecord(pipe);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->kind, kInput);
    for (int i = 0; i < 64; ++i) {
        const auto record = nextRecord(pipe);
        ASSERT_TRUE(record) << i;
        EXPECT_DOUBLE_EQ(record->time, 20.0 + 0.01 * i);
    }
    // The six lost blocks took their 60 ms of the timeline with them.
    feed->offer(kProcessed, 99.0, block);
    const auto after = nextRecord(pipe);
    ASSERT_TRUE(after);
    EXPECT_DOUBLE_EQ(after->time, 20.0 + 0.01 * 70);
    feed->close();
}

TEST(ReferenceFeed, BlocksLostToABusyLockStillAdvanceTheProcessedTimeline)
{
    test::TestPipe pipe;
    const auto feed = ReferenceFeed::create(pipe.releaseWrite());
    feed->begin();
    // Another thread holding the lock now and then, as the drain and the
    // control queue do.
    std::atomic<bool> stop { false };
    std::thread contender([&] {
        while (!stop.load())
            (void)feed->droppedPackets();
    });
    std::vector<TimedAudioBlock> received;
    std::thread reader([&] {
        while (auto record = nextRecord(pipe))
            received.push_back(std::move(*record));
    });

    // Each block carries its number in its samples; 48 samples are 1 ms.
    constexpr int kBlocks = 3000;
    for (int i = 0; i < kBlocks; ++i) {
        feed->offer(kProcessed, 50.0 + i, std::vector<float>(48, float(i)));
        if (i % 16 == 0)
            std::this_thread::sleep_for(100us);
    }
    stop = true;
    contender.join();
    std::this_thread::sleep_for(50ms);
    feed->close();
    reader.join();

    ASSERT_FALSE(received.empty());
    EXPECT_LT(received.size(), std::size_t(kBlocks)) << "no block was lost: the case did not happen";
    const double start = received.front().time - 0.001 * received.front().samples.front();
    for (const TimedAudioBlock& block : received)
        EXPECT_NEAR(block.time, start + 0.001 * block.samples.front(), 1e-9) << "block " << block.samples.front();
}

TEST(ReferenceFeed, ARecordBegunBeforeTheCloseIsFinishedForAReaderThatFellBehind)
{
    // A pipe of 16 pages: 15 full ones and one holding 100 bytes. A record
    // of 1024 samples (4120 bytes) then goes in as its 24-byte header alone,
    // merged into the last page, and its samples wait for room: the shape
    // in which a cut record reads as "Invalid reference packet".
    test::TestPipe pipe;
    ASSERT_EQ(::fcntl(pipe.writeEnd(), F_SETPIPE_SZ, 65536), 65536);
    const std::vector<std::uint8_t> page(4096, 0xAA);
    for (int i = 0; i < 15; ++i)
        pipe.writeBytes(page);
    pipe.writeBytes(std::span(page).first(100));
    const std::size_t filler = std::size_t(pipe.available());

    const auto feed = ReferenceFeed::create(pipe.releaseWrite());
    feed->begin();
    feed->offer(kInput, 5.0, std::vector<float>(1024, 0.25f));
    const auto offered = Clock::now();
    while (std::size_t(pipe.available()) == filler && Clock::now() - offered < 2s)
        std::this_thread::sleep_for(1ms);
    ASSERT_GT(std::size_t(pipe.available()), filler) << "the record was begun";

    feed->close();
    // The reader stays behind for a while after the close, as a loaded
    // receiver can.
    std::this_thread::sleep_for(300ms);
    skipBytes(pipe, filler);

    std::optional<TimedAudioBlock> record;
    ASSERT_NO_THROW(record = nextRecord(pipe));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->samples.size(), 1024u);
    EXPECT_FALSE(nextRecord(pipe)) << "the stream ends after the finished record";
}

TEST(ReferenceFeed, AReaderThatStopsReadingNeverHoldsUpTheClose)
{
    test::TestPipe pipe;
    const std::size_t filler = fillPipe(pipe);
    const int number = pipe.writeEnd();
    const auto feed = ReferenceFeed::create(pipe.releaseWrite());
    feed->begin();
    feed->offer(kInput, 5.0, std::vector<float>(8192, 0.1f));
    std::this_thread::sleep_for(50ms);

    const auto closing = Clock::now();
    feed->close();
    EXPECT_LT(Clock::now() - closing, 100ms);
    // The pipe ends after the filler: the waiting drain gave up and the
    // descriptor was closed.
    skipBytes(pipe, filler);
    ASSERT_TRUE(pipe.readable(2000));
    EXPECT_FALSE(TimedAudioBlock::read(pipe.readEnd()));

    // Its number may name another file by now, which the feed never
    // writes.
    test::TestPipe next;
    ASSERT_EQ(::dup3(next.writeEnd(), number, O_CLOEXEC), number);
    feed->offer(kInput, 6.0, std::vector<float>(8, 0.1f));
    feed->begin();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(next.available(), 0);
    ::close(number);
}

TEST(ReferenceFeed, AVanishedReaderEndsTheFeedWithoutASignal)
{
    struct sigaction previous {};
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaults, &previous);

    test::TestPipe pipe;
    const auto feed = ReferenceFeed::create(pipe.releaseWrite());
    pipe.closeRead();
    feed->begin();
    const auto offered = Clock::now();
    feed->offer(kInput, 5.0, std::vector<float>(480, 0.1f));
    // The next drain (every 5 ms) meets EPIPE and ends the feed; the bound
    // is generous so that a loaded machine cannot fail it, and still tells
    // an ended feed from one that waits on its reader for ever.
    while (!feed->ended() && Clock::now() - offered < 1s)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(feed->ended());

    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the feed must not change the process's SIGPIPE disposition";
    sigaction(SIGPIPE, &previous, nullptr);
}

} // namespace
} // namespace ov
