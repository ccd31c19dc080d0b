#include "SerialQueue.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ov {

namespace {

using Clock = std::chrono::steady_clock;

// Linux keeps 15 characters of a thread name plus the terminating zero.
constexpr std::size_t kThreadNameLength = 15;

Clock::duration toDuration(double seconds)
{
    if (!(seconds > 0.0)) {
        return Clock::duration::zero();
    }
    // Clamp about 100 years so that a huge delay does not overflow the
    // nanosecond tick count (int64 holds about 292 years).
    constexpr double kMaxSeconds = 100.0 * 365.0 * 24.0 * 3600.0;
    const double clamped = seconds < kMaxSeconds ? seconds : kMaxSeconds;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clamped));
}

class QueueTimer;

} // namespace

struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    // Queued tasks with the time they were queued at: a timer that fell due
    // before a task was queued runs before it, as if the timer had queued
    // its handler at its deadline, and a stream of tasks cannot starve it.
    struct Queued {
        Task task;
        Clock::time_point queuedAt;
    };
    std::deque<Queued> tasks;
    // A delayed entry is a one-shot task or a repeating timer, ordered by
    // deadline and then by the order it was scheduled in.
    struct Delayed {
        Task task;
        std::shared_ptr<QueueTimer> timer;
    };
    using Key = std::pair<Clock::time_point, std::uint64_t>;
    std::map<Key, Delayed> delayed;
    std::uint64_t nextSequence = 0;
    bool stopping = false;
    std::atomic<std::thread::id> threadId{};
    std::thread thread;

    Key nextKey(Clock::time_point deadline) { return {deadline, nextSequence++}; }
    void run();
};

namespace {

class QueueTimer final : public RepeatingTimer {
public:
    QueueTimer(std::weak_ptr<SerialQueue::State> state, Clock::duration interval, SerialQueue::Task handler)
        : state_(std::move(state)), interval_(interval), handler_(std::move(handler))
    {
    }

    void cancel() override
    {
        SerialQueue::Task released;
        if (auto state = state_.lock()) {
            std::lock_guard lock(state->mutex);
            released = cancelLocked(*state);
        } else {
            cancelled_.store(true);
        }
        // `released` (and what its closure captured) dies here, outside the
        // queue's lock, so its destructors may use the queue.
    }

    bool isCancelled() const override { return cancelled_.load(); }

    // The members below are guarded by the queue's mutex.

    // Marks the timer cancelled, unschedules it and hands back its handler
    // unless the handler runs right now (the queue drops it afterwards).
    SerialQueue::Task cancelLocked(SerialQueue::State& state)
    {
        cancelled_.store(true);
        if (scheduled_) {
            state.delayed.erase(key_);
            scheduled_ = false;
        }
        return running_ ? SerialQueue::Task{} : std::exchange(handler_, {});
    }

    void schedule(SerialQueue::State& state, Clock::time_point deadline, const std::shared_ptr<QueueTimer>& self)
    {
        key_ = state.nextKey(deadline);
        state.delayed.emplace(key_, SerialQueue::State::Delayed{{}, self});
        scheduled_ = true;
    }

    // Next deadline after a fire that was due at `due`: the following period
    // boundary strictly after `now`. A stall of five periods gives one late
    // fire and then the regular grid again, never five fires in a row.
    Clock::time_point nextDeadline(Clock::time_point due, Clock::time_point now) const
    {
        Clock::time_point next = due + interval_;
        if (next <= now) {
            const auto missed = (now - due) / interval_;
            next = due + interval_ * (missed + 1);
        }
        return next;
    }

    std::weak_ptr<SerialQueue::State> state_;
    Clock::duration interval_;
    SerialQueue::Task handler_;
    std::atomic<bool> cancelled_{false};
    bool scheduled_ = false;
    bool running_ = false;
    SerialQueue::State::Key key_{};
};

} // namespace

void SerialQueue::State::run()
{
    const std::string name = label.substr(0, kThreadNameLength);
    pthread_setname_np(pthread_self(), name.c_str());
    threadId.store(std::this_thread::get_id());

    std::unique_lock lock(mutex);
    for (;;) {
        if (tasks.empty() && stopping) {
            break;
        }
        if (tasks.empty() && delayed.empty()) {
            wake.wait(lock);
            continue;
        }
        const auto first = delayed.begin();
        const bool delayedFirst = first != delayed.end() && first->first.first <= Clock::now() &&
                                  (tasks.empty() || first->first.first <= tasks.front().queuedAt);
        if (!delayedFirst && !tasks.empty()) {
            Task task = std::move(tasks.front().task);
            tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr; // captured state dies before the lock is taken again
            lock.lock();
            continue;
        }
        if (!delayedFirst) {
            // A copy: the entry may be cancelled and erased while we wait.
            const Clock::time_point deadline = first->first.first;
            wake.wait_until(lock, deadline);
            continue;
        }
        const Clock::time_point due = first->first.first;
        Delayed entry = std::move(first->second);
        delayed.erase(first);
        if (!entry.timer) {
            lock.unlock();
            entry.task();
            entry.task = nullptr;
            lock.lock();
            continue;
        }
        const std::shared_ptr<QueueTimer> timer = std::move(entry.timer);
        timer->scheduled_ = false;
        timer->running_ = true;
        lock.unlock();
        timer->handler_();
        lock.lock();
        timer->running_ = false;
        if (stopping) {
            timer->cancelled_.store(true);
        }
        if (timer->isCancelled()) {
            Task released = std::exchange(timer->handler_, {});
            lock.unlock();
            released = nullptr;
            lock.lock();
        } else {
            timer->schedule(*this, timer->nextDeadline(due, Clock::now()), timer);
        }
    }
}

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>())
{
    state_->label = std::move(label);
    // The thread owns a reference too, so that a queue destroyed from its own
    // thread keeps its state until the thread has finished.
    state_->thread = std::thread([state = state_] { state->run(); });
    state_->threadId.store(state_->thread.get_id());
}

SerialQueue::~SerialQueue()
{
    std::vector<State::Delayed> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        for (auto& [key, entry] : state_->delayed) {
            if (entry.timer) {
                // Cleared first so that cancelLocked leaves the map alone
                // while it is being walked here.
                entry.timer->scheduled_ = false;
                entry.task = entry.timer->cancelLocked(*state_);
            }
            dropped.push_back(std::move(entry));
        }
        state_->delayed.clear();
    }
    // A timer whose handler runs right now is not in the map; the run loop
    // cancels it when the handler returns, because `stopping` is set.
    state_->wake.notify_all();
    dropped.clear();
    if (isCurrent()) {
        state_->thread.detach();
    } else if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

const std::string& SerialQueue::label() const { return state_->label; }

void SerialQueue::async(Task task)
{
    if (!task) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        state_->tasks.push_back({std::move(task), Clock::now()});
    }
    state_->wake.notify_one();
}

void SerialQueue::sync(const Task& task)
{
    if (!task) {
        return;
    }
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        state_->tasks.push_back({[&] {
                                     task();
                                     std::lock_guard doneLock(doneMutex);
                                     done = true;
                                     doneSignal.notify_one();
                                 },
                                 Clock::now()});
    }
    state_->wake.notify_one();
    std::unique_lock doneLock(doneMutex);
    doneSignal.wait(doneLock, [&] { return done; });
}

void SerialQueue::after(double delaySeconds, Task task)
{
    if (!task) {
        return;
    }
    const Clock::time_point deadline = Clock::now() + toDuration(delaySeconds);
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        state_->delayed.emplace(state_->nextKey(deadline), State::Delayed{std::move(task), nullptr});
    }
    state_->wake.notify_one();
}

std::shared_ptr<RepeatingTimer> SerialQueue::scheduleRepeating(double intervalSeconds, double leewaySeconds,
                                                                Task handler, double initialDelaySeconds)
{
    // The leeway is accepted but the queue wakes at each deadline itself: the
    // kernel's default timer slack (50 us) already coalesces wake-ups, and the
    // 2 ms processing tick must not be moved later by its leeway.
    (void)leewaySeconds;
    // A zero interval would spin; one microsecond is far below any period the
    // system asks for (2 ms and up).
    const Clock::duration interval = std::max(toDuration(intervalSeconds), Clock::duration(std::chrono::microseconds(1)));
    auto timer = std::make_shared<QueueTimer>(state_, interval, std::move(handler));
    if (!timer->handler_) {
        timer->cancelled_.store(true);
        return timer;
    }
    const Clock::time_point deadline = Clock::now() + toDuration(initialDelaySeconds);
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            timer->cancelled_.store(true);
            return timer;
        }
        timer->schedule(*state_, deadline, timer);
    }
    state_->wake.notify_one();
    return timer;
}

bool SerialQueue::isCurrent() const { return state_->threadId.load() == std::this_thread::get_id(); }

} // namespace ov
