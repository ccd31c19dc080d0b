#pragma once
// A meter's held peak: a new maximum is held for 0.25 s, then falls by at
// most 20 dB per second of frame time (0.2 dB per 10 ms call), never below
// the current value. A value confined to its owner's thread.

namespace ov {

class MeterPeakHold {
public:
    // Takes a peak amplitude at `time` (seconds). RT safe.
    void add(float value, double time);

    // The held peak in meter dB.
    double db() const { return db_; }
    // The time until which the peak is held.
    double until() const { return until_; }

private:
    double db_ = -60.0;
    double until_ = 0.0;
};

} // namespace ov
