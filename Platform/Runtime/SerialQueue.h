#pragma once
// A named worker thread that runs tasks one at a time in FIFO order, with
// one-shot delayed tasks and repeating timers. Stands in for a serial
// dispatch queue.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ov {

class SerialQueue;

// Handle of a repeating timer. Cancelling is idempotent and may happen from
// any thread, including from the timer's own handler; after cancel() returns
// on the queue's own thread the handler never runs again. Dropping the last
// handle does not cancel the timer; call cancel().
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

class SerialQueue {
public:
    using Task = std::function<void()>;

    // Starts the thread at once; the thread's name is the label (cut to the
    // 15 characters that Linux keeps).
    explicit SerialQueue(std::string label);
    // Safe destruction: stops accepting work, cancels every timer, finishes
    // the task that runs now and the tasks already queued, then joins. When
    // the last owner drops the queue from its own thread the thread is
    // detached instead and exits after the queued tasks.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    // Queues a task. Any thread.
    void async(Task task);
    // Runs the task on the queue and waits for it. Called on the queue itself
    // it runs the task inline (no deadlock). Work offered once destruction has
    // begun (async, sync, after, timers) is not run.
    void sync(const Task& task);
    // Runs the task once after the delay (seconds, monotonic clock).
    void after(double delaySeconds, Task task);
    // Repeating timer: first fire after `initialDelaySeconds`, then every
    // `intervalSeconds` on absolute deadlines (an initial delay of 0 fires at
    // once). `leewaySeconds` is how late a fire may be; this queue wakes at
    // the deadline itself and leaves coalescing to the kernel's timer slack.
    // A late timer fires once and resynchronises to the next deadline after
    // now: missed periods are skipped, never burst. A timer that fell due
    // before a task was queued runs before that task.
    std::shared_ptr<RepeatingTimer> scheduleRepeating(double intervalSeconds, double leewaySeconds, Task handler,
                                                      double initialDelaySeconds);
    // Convenience: first fire after one interval.
    std::shared_ptr<RepeatingTimer> scheduleRepeating(double intervalSeconds, double leewaySeconds, Task handler)
    {
        return scheduleRepeating(intervalSeconds, leewaySeconds, std::move(handler), intervalSeconds);
    }

    // True when called from this queue's thread.
    bool isCurrent() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ov
