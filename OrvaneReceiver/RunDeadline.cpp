#include "RunDeadline.h"

#include "ov_bridge.h"

#include <chrono>
#include <string>

namespace ov {

namespace {

// The host clock may be a faster simulated one: look at it this often.
constexpr auto kLookEvery = std::chrono::milliseconds(20);
// How long the deadline's line may wait for a line being written.
constexpr auto kBlockedOutput = std::chrono::milliseconds(1000);

} // namespace

RunDeadline::RunDeadline(ReceiverLines& lines, double deadlineHostSeconds, std::function<void()> passed)
    : lines_(lines)
    , deadline_(deadlineHostSeconds)
    , onPassed_(std::move(passed))
    , thread_([this] { watch(); })
{
}

RunDeadline::~RunDeadline()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RunDeadline::watch()
{
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (ov_host_seconds() >= deadline_) {
            const auto ending = lines_.finishWithin(std::string("ERROR ") + message, kBlockedOutput);
            if (ending != ReceiverLines::Ending::alreadyFinished) {
                passed_.store(true);
                if (onPassed_)
                    onPassed_();
            }
            return;
        }
        wake_.wait_for(guard, kLookEvery);
    }
}

} // namespace ov
