#include "MainQueue.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace ov {

struct ManualMainQueue::State {
    mutable std::mutex mutex;
    // Ordered by virtual deadline, then by posting order, so that tasks due
    // at the same time run first in, first out.
    std::map<std::pair<double, std::uint64_t>, Task> tasks;
    std::uint64_t nextSequence = 0;
    double now = 0.0;

    void post(double delaySeconds, Task task)
    {
        if (!task) {
            return;
        }
        std::lock_guard lock(mutex);
        const double delay = delaySeconds > 0.0 ? delaySeconds : 0.0;
        tasks.emplace(std::pair{now + delay, nextSequence++}, std::move(task));
    }

    // Takes the earliest task due at or before `limit` and moves the virtual
    // clock to its deadline; nothing when none is due.
    Task takeDue(double limit)
    {
        std::lock_guard lock(mutex);
        if (tasks.empty() || tasks.begin()->first.first > limit) {
            return {};
        }
        auto first = tasks.begin();
        if (first->first.first > now) {
            now = first->first.first;
        }
        Task task = std::move(first->second);
        tasks.erase(first);
        return task;
    }

    int runDue(double limit)
    {
        int count = 0;
        while (Task task = takeDue(limit)) {
            task();
            ++count;
        }
        return count;
    }
};

ManualMainQueue::ManualMainQueue() : state_(std::make_unique<State>()) {}

ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::async(Task task) { state_->post(0.0, std::move(task)); }

void ManualMainQueue::after(double delaySeconds, Task task) { state_->post(delaySeconds, std::move(task)); }

int ManualMainQueue::runPending() { return state_->runDue(now()); }

int ManualMainQueue::advance(double seconds)
{
    const double target = now() + (seconds > 0.0 ? seconds : 0.0);
    const int count = state_->runDue(target);
    std::lock_guard lock(state_->mutex);
    state_->now = target;
    return count;
}

int ManualMainQueue::pendingCount() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->tasks.size());
}

double ManualMainQueue::now() const
{
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

} // namespace ov
