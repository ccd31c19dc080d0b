/*
 * Pins down how a run's output ends: one final line wins, later ones are refused or dropped, and a
 * deadline gets through even while a write is stuck. The tests replace the output with a callback,
 * which either records the lines or blocks on a future.
 */
#include "ReceiverLines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ov {
namespace {

using namespace std::chrono_literals;

TEST(ReceiverLines, WritesExactlyOneFinalLineAndNothingAfterIt)
{
    std::vector<std::string> written;
    ReceiverLines lines([&](std::string_view line) { written.emplace_back(line); });
    lines.print("READY 1.0");
    EXPECT_TRUE(lines.finish("RESULT {}"));
    EXPECT_FALSE(lines.finish("ERROR late"));
    EXPECT_EQ(lines.finishWithin("ERROR Receiver did not finish in time", 10ms),
              ReceiverLines::Ending::alreadyFinished);
    lines.print("OBSERVE {}");
    EXPECT_TRUE(lines.finished());
    EXPECT_EQ(written, (std::vector<std::string> { "READY 1.0", "RESULT {}" }));
}

TEST(ReceiverLines, TheDeadlineDoesNotWaitForAReaderThatStoppedReading)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> writing { false };
    ReceiverLines lines([&](std::string_view) {
        writing = true;
        released.wait(); // a write into a full pipe
    });
    std::thread writer([&] { lines.print("OBSERVE {}"); });
    // The deadline may start only once the writer is inside the callback; otherwise finishWithin()
    // could find the output free.
    while (!writing)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(lines.finishWithin("ERROR Receiver did not finish in time", 50ms),
              ReceiverLines::Ending::outputBlocked);
    EXPECT_TRUE(lines.finished());
    // The writer sleeps in the callback until this release, so joining first would hang.
    release.set_value();
    writer.join();
}

} // namespace
} // namespace ov
