#pragma once
// Timestamp continuity of consecutive captured blocks: each block should
// begin where the previous one ended, within two sample periods either way.

#include <optional>

namespace ov {

class CaptureContinuity {
public:
    // Blocks that began more than two sample periods late or early.
    int gaps = 0;
    int overlaps = 0;
    // Blocks with no usable time, frame count or rate; the block after one
    // is not judged.
    int invalidTimestamps = 0;
    // The whole lateness of the latest-starting block, in milliseconds.
    double largestGapMS = 0;

    // One captured block: the host time of its first sample, its frame
    // count and the sample rate.
    void observe(double first, long frames, double rate);

private:
    std::optional<double> expected_;
};

} // namespace ov
