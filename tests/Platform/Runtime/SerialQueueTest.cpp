/*
 * Exercises a queue that runs its tasks one at a time on a thread of its own, with delayed tasks
 * and repeating timers beside the plain ones. Tests post work from this or other threads and then
 * wait for a Latch or for an empty sync, which returns only once the tasks queued before it are
 * done. That wait also makes it sound to read plain variables the tasks wrote. The later tests
 * cover cancelling timers and destroying the queue, even from inside one of its own tasks.
 */
#include "SerialQueue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ov {
namespace {

using namespace std::chrono_literals;

// Waits on a condition instead of sleeping for a fixed time; the timeout is
// generous because the sanitizer build runs several times slower.
class Latch {
public:
    void signal()
    {
        std::lock_guard lock(mutex_);
        ++count_;
        cv_.notify_all();
    }
    // Waits for a running total, not for new signals: the count is never reset, so a second wait
    // in the same test has to ask for a higher number. Returns false on timeout.
    bool waitFor(int count, std::chrono::seconds timeout = 20s)
    {
        std::unique_lock lock(mutex_);
        // The predicate covers signals that came before the wait as well as spurious wakeups.
        return cv_.wait_for(lock, timeout, [&] { return count_ >= count; });
    }
    int count()
    {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

TEST(SerialQueueTest, NamesItsThreadWithTheFirstFifteenCharacters)
{
    SerialQueue queue("Orvane.verification.control");
    EXPECT_EQ(queue.label(), "Orvane.verification.control");
    std::string name;
    queue.sync([&] {
        // Linux limits a thread name to 16 bytes with the terminating zero. The 27-character label
        // is therefore cut to 15 for the thread, while label() keeps it whole.
        char text[32] = {};
        pthread_getname_np(pthread_self(), text, sizeof text);
        name = text;
    });
    EXPECT_EQ(name, "Orvane.verifica");
}

TEST(SerialQueueTest, KeepsEachProducersOrderAndRunsOneTaskAtATime)
{
    constexpr int kThreads = 4;
    constexpr int kTasks = 500;
    SerialQueue queue("test.order");
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i) {
                queue.async([&, t, i] {
                    // fetch_add returns the value before the increment, so anything but zero means
                    // that another task was still between its add and its subtract.
                    if (running.fetch_add(1) != 0) overlapped = true;
                    // These vectors have no lock; they rely on the very property under test, that
                    // tasks do not overlap.
                    seen[t].push_back(i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& p : producers) p.join();
    // The producers have only queued their tasks by now. This empty task goes in behind them, so
    // all 2000 have run when it returns.
    queue.sync([] {});
    EXPECT_FALSE(overlapped.load());
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(kTasks));
        for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(SerialQueueTest, SyncRunsInlineOnItsOwnQueueAndWaitsElsewhere)
{
    SerialQueue queue("test.sync");
    EXPECT_FALSE(queue.isCurrent());
    std::vector<int> order;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        order.push_back(1);
        queue.sync([&] { order.push_back(2); }); // would deadlock if queued
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueueTest, AfterRunsDelayedTasksByDeadlineBehindQueuedWork)
{
    SerialQueue queue("test.after");
    Latch done;
    std::vector<int> order;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstDelay{};
    // Posted before the shorter delay on purpose: running in posting order would give 0, 2, 1.
    queue.after(0.05, [&] {
        order.push_back(2);
        done.signal();
    });
    queue.after(0.02, [&] {
        // Measured from before the post, so the time spent on posting can only lengthen the delay
        // and the lower bound holds.
        firstDelay = std::chrono::steady_clock::now() - start;
        order.push_back(1);
    });
    queue.async([&] { order.push_back(0); });
    ASSERT_TRUE(done.waitFor(1));
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(firstDelay, 20ms); // never early
}

TEST(SerialQueueTest, LateTimerFiresOnceThenResynchronises)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kInterval = 10ms;
    SerialQueue queue("test.stall");
    std::mutex mutex;
    std::vector<Clock::time_point> fires;
    Latch fired;
    auto timer = queue.scheduleRepeating(0.01, 0.0, [&] {
        {
            std::lock_guard lock(mutex);
            fires.push_back(Clock::now());
        }
        fired.signal();
    });
    // Block the queue for ten intervals; about ten deadlines pass unserved.
    Clock::time_point stallEnd;
    queue.sync([&] {
        std::this_thread::sleep_for(10 * kInterval);
        stallEnd = Clock::now();
    });
    // Taken after the stall, so the wait below asks for three further fires and leaves the
    // one-interval window time to fill.
    const int before = fired.count();
    ASSERT_TRUE(fired.waitFor(before + 3));
    timer->cancel();
    // Within one interval after the stall there is the late fire and at most
    // one regular deadline; a catch-up burst would put about ten there.
    std::lock_guard lock(mutex);
    int soon = 0;
    for (const auto fire : fires) {
        // Fires from before the stall are left out. The late fire and one regular deadline give at
        // most two; serving each missed deadline would give about ten.
        if (fire >= stallEnd && fire < stallEnd + kInterval) ++soon;
    }
    EXPECT_GE(soon, 1);
    EXPECT_LE(soon, 2);
}

TEST(SerialQueueTest, TimerKeepsFiringUntilCancelledFromItsOwnHandler)
{
    SerialQueue queue("test.timer");
    Latch fired;
    std::shared_ptr<RepeatingTimer> timer;
    std::atomic<int> fires{0};
    // Scheduling from inside a queue task keeps the handler from running until timer has been
    // assigned, because the handler uses that variable itself.
    queue.sync([&] {
        timer = queue.scheduleRepeating(0.001, 0.0, [&] {
            if (++fires == 3) {
                timer->cancel();
                EXPECT_TRUE(timer->isCancelled());
                fired.signal();
            }
        });
    });
    ASSERT_TRUE(fired.waitFor(1));
    // Ten intervals later the handler has not come back.
    queue.after(0.01, [&] { fired.signal(); });
    // The latch already stands at one from the handler, so two means that the delayed task has
    // run.
    ASSERT_TRUE(fired.waitFor(2));
    EXPECT_EQ(fires.load(), 3);
    timer->cancel(); // idempotent
}

TEST(SerialQueueTest, CancelOnTheQueueStopsATimerThatIsAlreadyDue)
{
    SerialQueue queue("test.due");
    std::atomic<int> fires{0};
    auto timer = queue.scheduleRepeating(0.001, 0.0, [&] { ++fires; }, 0.0);
    queue.sync([&] {
        std::this_thread::sleep_for(5ms); // the timer is due meanwhile
        timer->cancel();
        // The timer may have fired before this task got its turn. Clearing the count here, on the
        // queue and after the cancel, leaves only fires that come too late to be counted.
        fires = 0;
    });
    queue.after(0.01, [] {});
    queue.sync([] {});
    std::this_thread::sleep_for(10ms);
    queue.sync([] {});
    EXPECT_EQ(fires.load(), 0);
}

TEST(SerialQueueTest, CancelReleasesTheHandlersCaptures)
{
    SerialQueue queue("test.release");
    auto token = std::make_shared<int>(0);
    auto timer = queue.scheduleRepeating(10.0, 0.0, [token] {});
    // One owner is the local variable, the other the copy inside the handler.
    EXPECT_EQ(token.use_count(), 2);
    timer->cancel();
    // The timer object is still held here, so the handler must be let go by cancel itself and not
    // by the timer's destruction.
    EXPECT_EQ(token.use_count(), 1);
}

TEST(SerialQueueTest, DestructionFinishesQueuedTasksAndDropsTimers)
{
    std::atomic<int> ran{0};
    std::atomic<int> timerFires{0};
    auto released = std::make_shared<int>(0);
    std::weak_ptr<int> watch = released;
    std::shared_ptr<RepeatingTimer> timer;
    {
        SerialQueue queue("test.teardown");
        // Keeps the queue busy so that the tasks behind it are still waiting when the destructor
        // starts.
        queue.async([] { std::this_thread::sleep_for(20ms); });
        for (int i = 0; i < 100; ++i) queue.async([&] { ++ran; });
        queue.after(30.0, [released] {});
        timer = queue.scheduleRepeating(30.0, 0.0, [&] { ++timerFires; });
        // From here on only the copy captured by the 30-second task keeps the value alive, so
        // watch shows whether the queue dropped that task.
        released.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_EQ(ran.load(), 100);
    EXPECT_EQ(timerFires.load(), 0);
    // The timer outlives its queue through this shared pointer, and the queue's end has to leave
    // it cancelled.
    EXPECT_TRUE(timer->isCancelled());
    EXPECT_TRUE(watch.expired());
    timer->cancel(); // safe after the queue is gone
}

TEST(SerialQueueTest, LastOwnerDroppedOnItsOwnThreadFinishesSafely)
{
    Latch done;
    std::atomic<int> ran{0};
    auto queue = std::make_shared<SerialQueue>("test.self");
    SerialQueue* raw = queue.get();
    // The task takes over the only shared pointer to the queue, and mutable lets it reset that
    // pointer. The raw pointer is needed because queue is empty after the move.
    raw->async([&, owner = std::move(queue)]() mutable {
        // Queued while the queue still exists, so it has to run although the queue's owner goes
        // away before it gets its turn.
        raw->async([&] {
            ++ran;
            done.signal();
        });
        owner.reset(); // destroys the queue from inside its own task
        // Runs after the destructor has returned, so that must neither wait for this thread to end
        // nor break the task that called it. It uses only ran, which lives in the test.
        ++ran;
    });
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(ran.load(), 2);
}

} // namespace
} // namespace ov
