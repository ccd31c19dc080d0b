#pragma once
// SIGTERM and SIGINT as quit requests: the handlers only write one byte to
// a pipe (the one thing a signal handler may safely do), and a notifier on
// the pipe's other end runs the quit on the main thread. One instance per
// process at a time; the previous handlers come back when it goes.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace ov {

class QuitSignals final {
public:
    // Needs a QCoreApplication. `quit` runs once per signal received.
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void()> quit_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace ov
