#include "StreamClock.h"

namespace ov {

void StreamClock::restart()
{
    anchored_ = false;
    framesSinceAnchor_ = 0;
    framesSinceStart_ = 0;
}

AudioTimeStamp StreamClock::next(std::uint32_t frames, double firstFrameHostSeconds)
{
    if (!anchored_) {
        anchored_ = true;
        anchorSeconds_ = firstFrameHostSeconds;
        framesSinceAnchor_ = 0;
    }
    AudioTimeStamp stamp;
    // One division from the anchor each time, never a running sum, so the
    // rounding error stays below a nanosecond after hours.
    stamp.hostSeconds = anchorSeconds_ + static_cast<double>(framesSinceAnchor_) / rate_;
    stamp.hostTimeValid = true;
    stamp.sampleTime = static_cast<double>(framesSinceStart_);
    skip(frames);
    return stamp;
}

void StreamClock::skip(std::uint32_t frames)
{
    framesSinceAnchor_ += frames;
    framesSinceStart_ += frames;
}

} // namespace ov
