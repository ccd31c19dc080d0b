#pragma once
// The receiver's standard output: one line per message, each written whole
// and at once. A run ends with exactly one final line (its result or one
// "ERROR " line); the whole-run deadline may write the final line from
// another thread, and after a final line nothing else is written.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace ov {

class ReceiverLines {
public:
    using Sink = std::function<void(std::string_view line)>;

    explicit ReceiverLines(Sink sink) : sink_(std::move(sink)) {}

    // A line on the way; dropped after the final line. Any thread.
    void print(std::string_view line);
    // The run's last line; false (nothing written) when another final line
    // came first. Any thread.
    bool finish(std::string_view line);
    bool finished() const;

    // The final line of the run's deadline. A write blocked on a reader
    // that stopped reading must not keep the run alive: after `wait` the
    // lines are closed without this one.
    enum class Ending { written, alreadyFinished, outputBlocked };
    Ending finishWithin(std::string_view line, std::chrono::milliseconds wait);

private:
    mutable std::timed_mutex lock_;
    Sink sink_;
    // Set under the lock, except by a deadline whose output is blocked.
    std::atomic<bool> finished_ { false };
};

} // namespace ov
