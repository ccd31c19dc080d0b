#pragma once
// The receiver's standard output: one line per message, each written whole
// and at once. A run ends with exactly one final line (its result or one
// "ERROR " line); the whole-run deadline may write the final line from
// another thread, and after a final line nothing else is written.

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

private:
    mutable std::mutex lock_;
    Sink sink_;
    bool finished_ = false;
};

} // namespace ov
