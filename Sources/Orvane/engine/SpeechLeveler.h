#pragma once
// Brings the cleaned voice to a steady speaking level without lifting noise.
// Once per frame it estimates the speech level, the noise floor and the
// signal-to-noise ratio and steps a gain in dB toward a target (attenuation
// down to -36 dB, boost up to 15.563 dB) at bounded rates; per sample it then
// applies that gain, a soft-knee compressor, the bypass cross-fade and the
// peak safety limiter. Levels are mean squares in unit full scale.

#include "PeakSafety.h"

#include <array>
#include <span>

namespace ov {

class SpeechLeveler {
public:
    // Writes output[0..<n] for n = wet.size() from the denoised (wet) and
    // unprocessed (dry) frames and the frame's voice probability. `leveling`
    // switches automatic leveling and compression, `bypass` fades to the dry
    // signal over three frames. A frame with n < 1, a dry frame of another
    // length or a short output is refused: nothing written, no state change.
    // Every output sample passes the limiter. A frame of absurd samples (1e30
    // squares to infinity) costs that frame; the estimates start over and
    // later frames are leveled as before. Owner's thread; RT safe.
    void process(std::span<const float> wet, std::span<const float> dry, float probability, bool bypass,
                 bool leveling, std::span<float> output);

    // The microphone's hardware gain was lowered by `dB` (0 < dB <= 4; other
    // values are ignored): refuse boost for 1 s and, after 100 ms, allow
    // that many dB of fast recovery (at most 9 dB banked). Owner's thread.
    void noteHardwareReduction(float dB);

    // Reported after each frame.
    float gainDB() const { return gainDB_; }
    float speechProbability() const { return speechProbability_; }
    float compressionDB() const { return compressionDB_; }
    float snrDB() const { return snrDB_; }
    bool boostAllowed() const { return boostAllowed_; }
    const PeakSafety& safety() const { return safety_; }

private:
    static constexpr float initialNoisePower = 0.00001f;
    static constexpr float initialWetNoisePower = 0.000001f;

    // Puts every figure that is no longer finite back to its start value.
    void restartNonFiniteFigures();

    float gainDB_ = 0.0f;
    float speechProbability_ = 0.0f;
    float compressionDB_ = 0.0f;
    float snrDB_ = 0.0f;
    bool boostAllowed_ = false;
    PeakSafety safety_;
    float noisePower_ = initialNoisePower;
    float wetNoisePower_ = initialWetNoisePower;
    float speechPower_ = 0.0f;
    int noiseFrames_ = 0;
    int confidenceFrames_ = 0;
    int hold_ = 0;
    float appliedDB_ = 0.0f;
    float compressorDB_ = 0.0f;
    float bypassMix_ = 0.0f;
    std::array<float, 5> powerHistory_{};
    int powerIndex_ = 0;
    int transientRelease_ = 0;
    float previousPower_ = 0.0f;
    int settling_ = 0;
    bool segmentHasConfidence_ = false;
    float samplePower_ = 0.0f;
    int hardwareFreeze_ = 0;
    int hardwareDelay_ = 0;
    float hardwareCredit_ = 0.0f;
};

} // namespace ov
