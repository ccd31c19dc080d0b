/*
 * Passes lines from several threads to one sink, one at a time, and lets a single final line win.
 * The sink runs under the lock, so a stalled write holds up the other callers.
 */
#include "ReceiverLines.h"

namespace ov {

void ReceiverLines::print(std::string_view line)
{
    std::lock_guard guard(lock_);
    if (!finished_ && sink_)
        sink_(line);
}

bool ReceiverLines::finish(std::string_view line)
{
    std::lock_guard guard(lock_);
    if (finished_)
        return false;
    finished_ = true;
    if (sink_)
        sink_(line);
    return true;
}

ReceiverLines::Ending ReceiverLines::finishWithin(std::string_view line, std::chrono::milliseconds wait)
{
    std::unique_lock guard(lock_, wait);
    if (!guard.owns_lock()) {
        // Set without the lock, which another thread still holds; being atomic, it still silences
        // later lines.
        finished_ = true;
        return Ending::outputBlocked;
    }
    if (finished_)
        return Ending::alreadyFinished;
    finished_ = true;
    if (sink_)
        sink_(line);
    return Ending::written;
}

bool ReceiverLines::finished() const { return finished_; }

} // namespace ov
