#pragma once
// Host times for a stream's callbacks, sample-accurate and gapless: the
// first callback after a start anchors the clock on an estimate of when its
// first frame met the device; every later callback's time is that anchor
// plus the frames delivered since, divided by the nominal rate. Re-reading
// the server's latency at each callback would make the times jitter by the
// scheduling noise of the server's timer (milliseconds), which breaks the
// per-sample times of the capture ring; so the clock re-anchors only when
// the server reports a discontinuity (suspend, underflow, a new start).
//
// Owned by one stream and used on its audio thread. RT safe: no allocation.

#include "AudioSystem.h"

#include <cstdint>

namespace ov {

class StreamClock {
public:
    explicit StreamClock(double sampleRate)
        : rate_(sampleRate)
    {
    }

    // A new start: sample time returns to 0 and the next stamp anchors.
    void restart();
    // The next stamp anchors again; sample time keeps counting.
    void markDiscontinuity() { anchored_ = false; }
    bool needsAnchor() const { return !anchored_; }

    // The stamp of the next `frames` frames, then advances past them.
    // `firstFrameHostSeconds` is the caller's estimate of when the first of
    // them met the device; it is read only when the clock anchors.
    AudioTimeStamp next(std::uint32_t frames, double firstFrameHostSeconds);
    // Frames the server skipped (a hole in a recording): time moves on
    // without a callback.
    void skip(std::uint32_t frames);

    std::uint64_t framesSinceStart() const { return framesSinceStart_; }

private:
    double rate_;
    bool anchored_ = false;
    double anchorSeconds_ = 0;
    std::uint64_t framesSinceAnchor_ = 0;
    std::uint64_t framesSinceStart_ = 0;
};

} // namespace ov
