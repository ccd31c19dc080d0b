/*
 * Checks a queue that runs tasks on Qt's main thread, whichever thread posted them. Tasks run
 * while the test spins the event loop, so a test posts first, then spins until a flag or counter
 * shows that the work is done. Covered are order and thread, the minimum delay, and the dropping
 * of tasks whose queue is destroyed first.
 */
#include "QtMainQueue.h"

#include <gtest/gtest.h>

#include "TestCoreApplication.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace ov {
namespace {

class QtMainQueueTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testCoreApplication();
    }
    // Runs the event loop until `done` holds, for at most 20 s.
    template <typename Predicate>
    static bool spinUntil(Predicate done)
    {
        // The wait itself processes events on the calling thread; a plain sleep here would keep
        // the posted tasks from running.
        return QTest::qWaitFor(done, 20000);
    }
};

TEST_F(QtMainQueueTest, TasksFromOtherThreadsRunOnTheMainThreadInOrder)
{
    QtMainQueue queue;
    constexpr int kThreads = 3;
    constexpr int kTasks = 200;
    // One list per posting thread, because order is promised within a thread while tasks of
    // different threads may interleave. The lists need no lock as long as the tasks run on the
    // main thread, which offMain checks.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> ran{0};
    bool offMain = false;
    QThread* mainThread = QCoreApplication::instance()->thread();
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value since the loop changes it while the threads run.
        posters.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i) {
                queue.async([&, t, i] {
                    offMain = offMain || QThread::currentThread() != mainThread;
                    seen[t].push_back(i);
                    ++ran;
                });
            }
        });
    }
    // The main thread runs no events during the joins, so async must not wait for its task to run.
    for (auto& p : posters) p.join();
    ASSERT_TRUE(spinUntil([&] { return ran.load() == kThreads * kTasks; }));
    EXPECT_FALSE(offMain);
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), std::size_t(kTasks));
        for (int i = 0; i < kTasks; ++i) EXPECT_EQ(list[i], i);
    }
}

TEST_F(QtMainQueueTest, AfterWaitsAtLeastTheDelayEvenWhenPostedFromAnotherThread)
{
    using Clock = std::chrono::steady_clock;
    QtMainQueue queue;
    std::atomic<bool> ran{false};
    bool onMain = false;
    // Taken before the poster thread starts, so the measured time includes the whole delay and
    // can't come out short.
    const auto start = Clock::now();
    Clock::time_point ranAt;
    std::thread poster([&] {
        queue.after(0.05, [&] {
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            ranAt = Clock::now();
            ran = true;
        });
    });
    poster.join();
    ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
    EXPECT_GE(ranAt - start, std::chrono::milliseconds(50));
}

TEST_F(QtMainQueueTest, TasksStillQueuedWhenTheQueueGoesAreDropped)
{
    int ran = 0;
    auto queue = std::make_unique<QtMainQueue>();
    queue->async([&] { ++ran; });
    queue->after(0.0, [&] { ++ran; });
    // No events have been processed yet, so both tasks are still waiting, the one with zero delay
    // included. The event rounds below would run them if they had survived.
    queue.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);

    // A second queue shows that the event loop still delivers tasks, so the zero above comes from
    // dropping and not from a stalled loop.
    QtMainQueue later;
    bool alive = false;
    later.async([&] { alive = true; });
    ASSERT_TRUE(spinUntil([&] { return alive; }));
}

} // namespace
} // namespace ov
