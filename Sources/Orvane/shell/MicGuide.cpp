/*
 * Steps through a fixed list of timed prompts on a repeating tick. Starting builds a timer whose
 * callback advances a whole-second counter; the current step is not stored but worked out from
 * that counter on demand. Both state fields change through setters that signal only on a real
 * change.
 */
#include "MicGuide.h"

#include <QPointer>

namespace ov {

MicGuide::MicGuide(ServiceTimerFactory timers, QObject* parent)
    : QObject(parent),
      steps_{
          {QStringLiteral("A moment of quiet"), QStringLiteral("Listen to your room without speaking."), 5},
          {QStringLiteral("Say it softly"), QStringLiteral("“Today is a good day to sound like myself.”"), 10},
          {QStringLiteral("Your everyday voice"), QStringLiteral("Say that same sentence at a comfortable volume."), 10},
          {QStringLiteral("A little louder"), QStringLiteral("Repeat it with more energy. No need to shout."), 10},
          {QStringLiteral("Another quiet moment"), QStringLiteral("Pause and listen for background sounds."), 5},
          {QStringLiteral("Try your keyboard"), QStringLiteral("Type a few words without speaking."), 5},
      },
      timers_(std::move(timers))
{
}

MicGuide::~MicGuide() { timer_.reset(); }

int MicGuide::index() const
{
    // The durations give running sums 5, 15, 25, 35, 40 and 45. At 15 elapsed the second sum is
    // not above it, so the third step, index 2, has just begun.
    int sum = 0;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        sum += steps_[i].seconds;
        if (sum > elapsed_)
            return int(i);
    }
    return int(steps_.size()) - 1;
}

void MicGuide::start()
{
    // Stopping first drops the old timer, so a restart never leaves two ticking, and listeners see
    // running go false and then true.
    stop();
    setElapsed(0);
    setRunning(true);
    // The timer holds the guide weakly: a tick after the guide is gone does
    // nothing.
    QPointer<MicGuide> guide(this);
    timer_ = timers_(tickSeconds, 0.0, [guide] {
        if (guide)
            guide->advance();
    });
}

void MicGuide::stop()
{
    timer_.reset();
    setRunning(false);
}

void MicGuide::advance()
{
    if (!running_)
        return;
    setElapsed(elapsed_ + 1);
    // The tick that reaches 45 is published before the run ends.
    if (elapsed_ > lastSecond)
        stop();
}

void MicGuide::setElapsed(int value)
{
    if (value == elapsed_)
        return;
    elapsed_ = value;
    emit elapsedChanged(value);
}

void MicGuide::setRunning(bool value)
{
    if (value == running_)
        return;
    running_ = value;
    emit runningChanged(value);
}

} // namespace ov
