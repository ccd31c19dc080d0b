#pragma once
// Host times for a stream's callbacks. A device's clock is not the host's:
// a microphone 0.1 % fast delivers 48 048 frames per host second, so times
// counted from a start by frames at the nominal rate run 1 ms behind per
// second (21.6 ms after 20 s, over the push gate's 40 ms reach within a
// minute). So the clock follows the server's own estimate of when each
// callback's first frame met the device, with a delay-locked loop of the
// kind sound servers use for the same job:
//
// - the stamp of a callback is the loop's prediction, and the next
//   prediction is this stamp plus the frames times the loop's period, plus
//   a share of the error between prediction and estimate; the period takes
//   a smaller share. So stamps follow the device's real rate, stay
//   monotonic, and the error vanishes at a steady drift;
// - the estimates jitter by milliseconds (the server's timer, the
//   scheduling of this thread), so the loop is slow: 2 Hz while it settles
//   in the first second after an anchor, then 0.1 Hz. After settling, each
//   correction is at most a quarter frame on top of the frames times the
//   period, and an estimate more than 2 ms off counts only as 2 ms;
// - estimates more than 50 ms off for half a second of audio, or a
//   discontinuity the server reports (suspend, underflow, a new start),
//   anchor the clock again on the next estimate; a shorter run of them is
//   ignored.
//
// Owned by one stream and used on its audio thread. RT safe: no allocation.

#include "AudioSystem.h"

#include <cstdint>

namespace ov {

class StreamClock {
public:
    explicit StreamClock(double sampleRate)
        : rate_(sampleRate)
        , period_(1.0 / sampleRate)
    {
    }

    // A new start: sample time returns to 0 and the next stamp anchors.
    void restart();
    // The next stamp anchors again; sample time keeps counting.
    void markDiscontinuity() { anchored_ = false; }
    bool needsAnchor() const { return !anchored_; }

    // The stamp of the next `frames` frames, then advances past them.
    // `firstFrameHostSeconds` is the caller's estimate of when the first of
    // them met the device; a value that is not finite and positive is no
    // estimate (the clock then runs on at its period).
    AudioTimeStamp next(std::uint32_t frames, double firstFrameHostSeconds);
    // Frames the server skipped (a hole in a recording): time moves on
    // without a callback.
    void skip(std::uint32_t frames);

    std::uint64_t framesSinceStart() const { return framesSinceStart_; }
    // The loop's current length of one frame, in host seconds.
    double secondsPerFrame() const { return period_; }

private:
    void anchor(double hostSeconds);
    void follow(std::uint32_t frames, double error);

    double rate_;
    bool anchored_ = false;
    double nextSeconds_ = 0; // predicted host time of the next frame
    double period_; // host seconds per frame
    double sinceAnchor_ = 0; // host seconds of audio since the anchor
    double offSeconds_ = 0; // audio since the estimates went more than 50 ms off
    std::uint64_t framesSinceStart_ = 0;
};

} // namespace ov
