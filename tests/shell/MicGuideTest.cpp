/*
 * Drives a MicGuide through hand-fired timers, so a 45-second run takes no real time. Each test
 * passes a timer factory to the guide, starts it, fires the tick by hand and reads back the
 * elapsed seconds, the step index and the running flag. The last test swaps in a factory that
 * keeps the callback itself, to fire it after the guide is gone.
 */
#include "MicGuide.h"

#include "ManualTimers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace ov {
namespace {

using testing::ManualTimers;

// One firing stands for one second of the guide's time; zero times leaves it as started.
void tick(ManualTimers& timers, int times)
{
    for (int i = 0; i < times; ++i)
        timers.fire(MicGuide::tickSeconds);
}

TEST(MicGuideTest, StepFollowsTheElapsedSeconds)
{
    struct Case {
        int seconds;
        int index;
        bool running;
    };
    // The pairs sit on the edges of steps: 4 is still step 0 and 5 is step 1, 14 and 15 part steps
    // 1 and 2. At 45 the run is over but the index stays at 5 instead of moving past the last
    // step.
    const Case cases[] = {{0, 0, true}, {4, 0, true}, {5, 1, true}, {14, 1, true}, {15, 2, true}, {34, 3, true},
        {39, 4, true}, {40, 5, true}, {44, 5, true}, {45, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        ManualTimers timers;
        MicGuide guide(timers.factory());
        guide.start();
        tick(timers, c.seconds);
        EXPECT_EQ(guide.elapsed(), c.seconds);
        EXPECT_EQ(guide.index(), c.index);
        EXPECT_EQ(guide.running(), c.running);
    }
}

TEST(MicGuideTest, RunEndsAtFortyFiveSecondsAndKeepsItsTime)
{
    ManualTimers timers;
    MicGuide guide(timers.factory());
    QSignalSpy running(&guide, &MicGuide::runningChanged);
    guide.start();
    tick(timers, 45);
    EXPECT_FALSE(guide.running());
    EXPECT_EQ(guide.elapsed(), 45);
    EXPECT_EQ(timers.live(MicGuide::tickSeconds), 0) << "the timer is gone with the run";
    // Ticks after the end find no timer to fire, so the time stays at 45.
    tick(timers, 3);
    EXPECT_EQ(guide.elapsed(), 45);
    EXPECT_EQ(running.size(), 2); // on, then off
}

TEST(MicGuideTest, StopKeepsElapsedAndStartRestartsWithOneTimer)
{
    ManualTimers timers;
    MicGuide guide(timers.factory());
    guide.start();
    tick(timers, 20);
    guide.stop();
    EXPECT_FALSE(guide.running());
    EXPECT_EQ(guide.elapsed(), 20);
    EXPECT_EQ(guide.index(), 2);
    tick(timers, 2);
    EXPECT_EQ(guide.elapsed(), 20);

    guide.start();
    EXPECT_EQ(guide.elapsed(), 0);
    EXPECT_EQ(timers.live(MicGuide::tickSeconds), 1);
    tick(timers, 7);
    // A start during a run must replace the old timer. If both lived, the single tick below would
    // count 2.
    guide.start(); // while running
    EXPECT_EQ(guide.elapsed(), 0);
    EXPECT_TRUE(guide.running());
    EXPECT_EQ(timers.live(MicGuide::tickSeconds), 1);
    tick(timers, 1);
    EXPECT_EQ(guide.elapsed(), 1) << "one tick per second, not one per start";
}

// A timer that outlives its guide must not reach it.
TEST(MicGuideTest, TimerHoldsTheGuideWeakly)
{
    std::vector<std::function<void()>> kept;
    // Does nothing by itself; the test calls the kept callback instead, which survives the timer
    // object.
    struct Inert : ServiceTimer {};
    ServiceTimerFactory keeping = [&kept](double, double, std::function<void()> fire) {
        kept.push_back(std::move(fire));
        return std::make_unique<Inert>();
    };
    auto guide = std::make_unique<MicGuide>(keeping);
    guide->start();
    ASSERT_EQ(kept.size(), 1u);
    kept.front()();
    EXPECT_EQ(guide->elapsed(), 1);
    guide.reset();
    kept.front()(); // no use after free (AddressSanitizer watches)
}

} // namespace
} // namespace ov
