#pragma once
// The whole-run deadline of a receiver run: no wait of the run (a sound
// server that never answers a stream request, a permission that is never
// answered, a stalled device) may keep the application's check waiting for
// ever. Past the deadline on the host clock one final "ERROR Receiver did
// not finish in time" line is written and `passed` runs (the program ends
// the process there with status 1).

#include "ReceiverLines.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ov {

class RunDeadline {
public:
    static constexpr const char* message = "Receiver did not finish in time";

    // Watches from now until destroyed.
    RunDeadline(ReceiverLines& lines, double deadlineHostSeconds, std::function<void()> passed);
    // Stops watching. Any thread but the watcher's.
    ~RunDeadline();

    RunDeadline(const RunDeadline&) = delete;
    RunDeadline& operator=(const RunDeadline&) = delete;

    // True once the deadline's line was written.
    bool passed() const { return passed_.load(); }

private:
    void watch();

    ReceiverLines& lines_;
    const double deadline_;
    std::function<void()> onPassed_;
    std::atomic<bool> passed_ { false };
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace ov
