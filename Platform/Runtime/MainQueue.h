#pragma once
// Posting work to the main thread. The application uses the Qt event loop
// implementation (Platform/Qt/QtMainQueue.h); tests use ManualMainQueue and
// run what was posted by hand.

#include <functional>
#include <memory>
#include <vector>

namespace ov {

class MainQueue {
public:
    using Task = std::function<void()>;
    virtual ~MainQueue() = default;
    // Queues a task for the main thread. Any thread.
    virtual void async(Task task) = 0;
    // Queues a task to run on the main thread after the delay in seconds.
    virtual void after(double delaySeconds, Task task) = 0;
};

// A main queue that runs nothing by itself. Thread safe for posting; the
// test thread runs the tasks with runPending() or advance(). Delayed tasks
// use the queue's own virtual time, which only advance() moves.
class ManualMainQueue final : public MainQueue {
public:
    ManualMainQueue();
    ~ManualMainQueue() override;
    ManualMainQueue(const ManualMainQueue&) = delete;
    ManualMainQueue& operator=(const ManualMainQueue&) = delete;
    void async(Task task) override;
    void after(double delaySeconds, Task task) override;

    // Runs every task that is due now, including tasks posted while running,
    // until none is left; returns how many ran.
    int runPending();
    // Moves virtual time forward, running due tasks in deadline order.
    int advance(double seconds);
    // Number of tasks waiting (due or not).
    int pendingCount() const;
    double now() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace ov
