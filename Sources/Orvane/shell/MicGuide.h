#pragma once
// The guided sound check of the Test My Mic window: six steps, 45 seconds
// in all, that ask for quiet, soft, everyday and louder speech and some
// typing, so that the user hears how the processing treats each. `elapsed`
// counts whole seconds from `start()`; the run ends by itself at 45 s and
// keeps that value. Main thread only.

#include "ServiceTimer.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace ov {

class MicGuide final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    struct Step {
        QString title;
        QString detail;
        int seconds = 0;
    };

    static constexpr double tickSeconds = 1.0;
    // The run ends when `elapsed` passes this (at 45 s).
    static constexpr int lastSecond = 44;

    // `timers` makes the repeating tick timer (tests fire it by hand).
    explicit MicGuide(ServiceTimerFactory timers = makeQtServiceTimer, QObject* parent = nullptr);
    ~MicGuide() override;

    const std::vector<Step>& steps() const { return steps_; }
    int elapsed() const { return elapsed_; }
    bool running() const { return running_; }
    // The step being played: the first whose running sum of seconds (its own
    // included) is above `elapsed`; the last one once the run is over.
    int index() const;

    // Restarts from 0 with one new tick timer, whatever the state.
    void start();
    // Ends the run; `elapsed` keeps its value.
    void stop();

signals:
    void elapsedChanged(int elapsed);
    void runningChanged(bool running);

private:
    void advance();
    void setElapsed(int value);
    void setRunning(bool value);

    std::vector<Step> steps_;
    int elapsed_ = 0;
    bool running_ = false;
    ServiceTimerFactory timers_;
    std::unique_ptr<ServiceTimer> timer_;
};

} // namespace ov
