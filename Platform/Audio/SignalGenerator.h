#pragma once
// What a simulated input hears: a generated signal or a WAV file, made at
// the device's rate. fill() is real-time safe: all memory (the decoded WAV
// file) is taken at construction.

#include "SimulatedFixture.h"

#include <cstdint>
#include <vector>

namespace ov {

class SignalGenerator {
public:
    // Decodes a WAV signal with libsndfile (first channel, resampled
    // linearly to `rate`). Throws FixtureError naming the field and the file
    // when it cannot be read, is not a regular file or is implausibly long.
    SignalGenerator(const SimulatedSignal& signal, double rate);

    // Writes the next `frames` samples. RT safe.
    void fill(float* destination, std::uint32_t frames) noexcept;

private:
    SimulatedSignal::Kind kind_;
    float level_;
    double phase_ = 0; // sine: cycles, 0...1
    double phaseStep_ = 0; // sine: cycles per sample
    std::uint32_t noiseState_;
    std::vector<float> recording_; // wav: the whole file at the device rate
    std::size_t position_ = 0;
};

} // namespace ov
