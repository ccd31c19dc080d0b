#pragma once
// `Orvane --self-test`: the processing chain and the audio bridge checked
// offline, with no device opened and no audio system installed: the voice
// processor on speech-like tones, the leveler under controlled speech
// probabilities, the sample ring and the bridge's render simulations, the
// converters at six device rates, a speed and noise measurement and the
// waveform matcher. Each check prints one "PASS " (or "MEASURED ") line on
// standard output; the first failure prints one "FAIL: " line on standard
// error and ends the run.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ov::OrvaneSelfTest {

// A check that did not hold, with its fixed message.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// Runs every check in order; 0 after the last line, 1 after the first
// failure. The calling thread (one producer thread of its own meanwhile).
std::int32_t run();

} // namespace ov::OrvaneSelfTest
