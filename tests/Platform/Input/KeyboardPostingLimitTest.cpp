#include "KeyboardPostingLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

namespace ov {
namespace {

// A tap over one keyboard, run in 1 ms steps: whenever the limit lets it
// read, it takes up to `perRead` events at once (what one read of the
// device returns) and posts them; the main thread delivers `drainPerStep`
// of them each step. Returns what was posted and the longest queue seen.
struct Outcome {
    std::size_t posted = 0;
    std::size_t longestQueue = 0;
};

Outcome simulate(double seconds, std::size_t offeredPerStep, std::size_t perRead, std::size_t drainPerStep)
{
    KeyboardPostingLimit limit;
    Outcome run;
    std::size_t backlog = 0; // events the device holds
    std::size_t queued = 0; // events on the main queue
    const int steps = static_cast<int>(seconds * 1000);
    for (int step = 0; step < steps; ++step) {
        const double now = step / 1000.0;
        backlog += offeredPerStep;
        if (limit.pause(now, queued) == 0.0) {
            const std::size_t read = std::min(backlog, perRead);
            for (std::size_t i = 0; i < read; ++i)
                limit.posted(now);
            backlog -= read;
            queued += read;
            run.posted += read;
        }
        run.longestQueue = std::max(run.longestQueue, queued);
        queued -= std::min(queued, drainPerStep);
    }
    return run;
}

TEST(KeyboardPostingLimitTest, AFloodIsHeldToTheRateAndTheQueueStaysBounded)
{
    struct Case {
        const char* what;
        std::size_t offeredPerStep, perRead, drainPerStep;
        std::size_t minPosted, maxPosted, maxQueue;
    };
    // A device offering 100,000 events a second for 2 s. The limit: 500
    // events a second with room for a burst of 200, at most 256 waiting,
    // each overshot by at most one read of the device.
    const Case cases[] = {
        { "a flood the main thread keeps up with", 100, 1024, 1000, 900, 1200 + 1024, 1024 + 200 },
        { "a flood while the main thread is blocked", 100, 1024, 0, 1, 256 + 1024, 256 + 1024 },
        { "a flood of small reads, main thread slow", 100, 16, 1, 900, 1200 + 16, 256 + 16 },
    };
    for (const Case& c : cases) {
        const Outcome run = simulate(2.0, c.offeredPerStep, c.perRead, c.drainPerStep);
        EXPECT_GE(run.posted, c.minPosted) << c.what;
        EXPECT_LE(run.posted, c.maxPosted) << c.what;
        EXPECT_LE(run.longestQueue, c.maxQueue) << c.what;
    }
}

TEST(KeyboardPostingLimitTest, PeopleTypingAreNeverHeldBack)
{
    // Ten keys a second with autorepeat at 30 a second on two keyboards:
    // well under the rate, so no read ever waits.
    KeyboardPostingLimit limit;
    for (int step = 0; step < 10000; ++step) {
        const double now = step / 1000.0;
        ASSERT_EQ(limit.pause(now, 0), 0.0) << now;
        if (step % 12 == 0)
            limit.posted(now);
    }
    // A full queue waits, whatever the budget.
    EXPECT_GT(limit.pause(10.0, 256), 0.0);
}

} // namespace
} // namespace ov
