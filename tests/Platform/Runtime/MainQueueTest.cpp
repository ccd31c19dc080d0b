/*
 * Pins down the hand-driven main queue, where tasks run only when a test calls runPending or
 * advance and time is a number the test moves. Posting with async makes a task due at once, after
 * adds a delay to the queue's clock, and both run calls return how many tasks they ran.
 */
#include "MainQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ov {
namespace {

TEST(ManualMainQueueTest, RunPendingRunsDueTasksInOrderIncludingNewlyPosted)
{
    ManualMainQueue queue;
    std::vector<int> order;
    queue.async([&] {
        order.push_back(1);
        queue.async([&] { order.push_back(3); });
    });
    queue.async([&] { order.push_back(2); });
    queue.after(1.0, [&] { order.push_back(99); });
    EXPECT_EQ(queue.pendingCount(), 3);
    // Three were pending, but not the same three that run: task 1 posts task 3 on the way, while
    // the delayed one stays because the clock does not move.
    EXPECT_EQ(queue.runPending(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.pendingCount(), 1);
    EXPECT_EQ(queue.now(), 0.0);
}

TEST(ManualMainQueueTest, AdvanceRunsByDeadlineAndSetsTheClockForEachTask)
{
    ManualMainQueue queue;
    std::vector<std::pair<int, double>> ran;
    auto record = [&](int id) { return [&, id] { ran.emplace_back(id, queue.now()); }; };
    queue.after(2.0, record(2));
    queue.after(0.5, record(1));
    queue.after(2.0, record(3)); // same deadline: posting order
    queue.after(5.0, record(9));
    // A task posted while advancing is due inside the same advance.
    queue.after(1.0, [&] { queue.after(0.5, record(4)); });

    // From 0 to 3 the deadlines are 0.5, 1.0, 1.5, 2.0 and 2.0. The task at 1.0 records nothing
    // but posts one for 1.5, so five run and four are recorded.
    EXPECT_EQ(queue.advance(3.0), 5);
    EXPECT_EQ(ran, (std::vector<std::pair<int, double>>{{1, 0.5}, {4, 1.5}, {2, 2.0}, {3, 2.0}}));
    EXPECT_EQ(queue.now(), 3.0);
    EXPECT_EQ(queue.pendingCount(), 1);
    EXPECT_EQ(queue.advance(2.0), 1);
    EXPECT_EQ(ran.back(), (std::pair<int, double>{9, 5.0}));
}

TEST(ManualMainQueueTest, AcceptsPostsFromOtherThreads)
{
    ManualMainQueue queue;
    // A plain int is enough, because the increments run on this thread in runPending and the
    // posters only queue them.
    int count = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 100; ++i) queue.async([&] { ++count; });
        });
    }
    for (auto& p : posters) p.join();
    EXPECT_EQ(queue.runPending(), 400);
    EXPECT_EQ(count, 400);
}

} // namespace
} // namespace ov
