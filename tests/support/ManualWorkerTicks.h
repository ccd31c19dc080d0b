#pragma once
// The audio worker's 2 ms tick timer, fired by the test: install
// scheduler() as the worker's tick scheduler, then fire() runs one tick on
// the worker queue and waits for it. With a stepped simulated clock this
// plays routes deterministically and faster than real time.

#include "AudioWorker.h"
#include "SerialQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace ov::testing {

class ManualWorkerTicks {
public:
    AudioWorker::TickScheduler scheduler()
    {
        return [this](SerialQueue&, std::function<void()> handler) {
            auto timer = std::make_shared<Timer>();
            const std::lock_guard lock(mutex_);
            timer_ = timer;
            handler_ = std::move(handler);
            return timer;
        };
    }

    // One tick, false when no timer runs (none made yet, or cancelled).
    bool fire(SerialQueue& queue)
    {
        return fire(queue, [](const std::function<void()>& tick) { tick(); });
    }
    // The same, with `around(tick)` run on the worker queue in place of the
    // bare tick, so that a test can watch what the tick does on its thread.
    template <class Around>
    bool fire(SerialQueue& queue, Around&& around)
    {
        std::shared_ptr<Timer> timer;
        std::function<void()> handler;
        {
            const std::lock_guard lock(mutex_);
            timer = timer_;
            handler = handler_;
        }
        if (!timer || timer->isCancelled()) {
            return false;
        }
        queue.sync([&] {
            if (!timer->isCancelled()) {
                around(handler);
            }
        });
        return true;
    }

    bool running() const
    {
        const std::lock_guard lock(mutex_);
        return timer_ && !timer_->isCancelled();
    }

private:
    class Timer final : public RepeatingTimer {
    public:
        void cancel() override { cancelled_ = true; }
        bool isCancelled() const override { return cancelled_; }

    private:
        std::atomic<bool> cancelled_{false};
    };

    mutable std::mutex mutex_;
    std::shared_ptr<Timer> timer_;
    std::function<void()> handler_;
};

} // namespace ov::testing
