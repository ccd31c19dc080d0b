#include "SpeechLeveler.h"

#include <algorithm>
#include <cmath>

namespace ov {
namespace {

constexpr float maxBoostDB = 15.563f;
constexpr float maxCutDB = -36.0f;
constexpr float targetLevelDB = -22.0f;
// The compressor acts from 3 dB below its -18 dB threshold, where the
// smoothed power is 10^-2.1 = 0.00794. Below 0.0079 its target is 0 without
// the logarithm (0.02 dB of margin over float rounding), which spares the
// per-sample log10 whenever the voice is under the knee.
constexpr float kneeStartPower = 0.0079f;

void decrement(int& counter)
{
    counter = std::max(counter - 1, 0);
}

float powerDB(float power)
{
    return 10.0f * std::log10(std::max(power, 1e-12f));
}

// Mean square of the finite samples over the whole frame length.
float meanSquare(std::span<const float> samples)
{
    float sum = 0.0f;
    for (float s : samples) {
        if (std::isfinite(s))
            sum += s * s;
    }
    return sum / static_cast<float>(samples.size());
}

} // namespace

void SpeechLeveler::noteHardwareReduction(float dB)
{
    if (!(dB > 0.0f && dB <= 4.0f))
        return;
    hardwareFreeze_ = 100; // 1 s of frames
    hardwareDelay_ = 10;   // 100 ms
    hardwareCredit_ = std::min(hardwareCredit_ + dB, 9.0f);
}

void SpeechLeveler::process(std::span<const float> wet, std::span<const float> dry, float probability, bool bypass,
                            bool leveling, std::span<float> output)
{
    const std::size_t n = wet.size();
    if (n < 1 || dry.size() != n || output.size() < n)
        return;

    decrement(hardwareFreeze_);
    decrement(hardwareDelay_);

    const float p = std::isfinite(probability) ? std::clamp(probability, 0.0f, 1.0f) : 0.0f;
    speechProbability_ = p;

    const float wetPower = meanSquare(wet);
    const float dryPower = meanSquare(dry);
    const float levelDB = powerDB(wetPower);

    powerHistory_[static_cast<std::size_t>(powerIndex_)] = wetPower;
    powerIndex_ = (powerIndex_ + 1) % 5;
    std::array<float, 5> sorted = powerHistory_;
    std::sort(sorted.begin(), sorted.end());
    const float median = sorted[2];
    const float medianDB = powerDB(median);
    const bool loud = medianDB > -15.0f;

    // A jump of more than 8 times the recent median (or out of near silence)
    // lets the compressor release faster for 29 frames.
    const bool transient = 8.0f * median <= 0.00001f ? wetPower > 0.00001f : wetPower > 8.0f * median;
    if (transient)
        transientRelease_ = 30;
    decrement(transientRelease_);
    const bool fastRelease = transientRelease_ > 0;

    // Noise floors rise quickly and, after 50 noise frames, fall slowly.
    if (p < 0.2f) {
        ++noiseFrames_;
        const auto follow = [this](float& estimate, float power) {
            const float coefficient = power > estimate || noiseFrames_ <= 50 ? 0.06f : 0.005f;
            estimate += (power - estimate) * coefficient;
        };
        follow(noisePower_, dryPower);
        follow(wetNoisePower_, wetPower);
    }

    snrDB_ = 10.0f * std::log10(std::max(dryPower, 1e-12f) / std::max(noisePower_, 1e-10f));

    const bool voiced = p >= 0.65f && levelDB > -60.0f;
    if (voiced && previousPower_ > 1e-10f && wetPower > 8.0f * previousPower_)
        settling_ = 35;
    previousPower_ = wetPower;
    decrement(settling_);

    confidenceFrames_ = voiced && p >= 0.85f ? confidenceFrames_ + 1 : 0;

    if (confidenceFrames_ >= 12 && snrDB_ >= 14.0f && settling_ == 0)
        boostAllowed_ = hardwareFreeze_ == 0;
    else
        boostAllowed_ = false;
    const bool boost = boostAllowed_;

    // Speech level: rises to the median at once, falls 5 % per frame.
    const auto track = [this, median] {
        speechPower_ = std::max(speechPower_ + 0.05f * (median - speechPower_), median);
    };
    bool holding = true;
    if (voiced) {
        hold_ = 20;
        track();
        if (boost)
            segmentHasConfidence_ = true;
    } else {
        decrement(hold_);
        if (loud)
            track();
        if (hold_ == 0) {
            segmentHasConfidence_ = false;
            speechPower_ *= 0.98f;
            holding = false;
        }
    }

    // The gain that brings the speech level, and the median level, to -22 dB.
    const float speechGain = -10.0f * std::log10(std::max(speechPower_, 1e-12f)) + targetLevelDB;
    const float medianGain = targetLevelDB - medianDB;
    float target = std::clamp(std::min(speechGain, medianGain), maxCutDB, maxBoostDB);
    if (!voiced && !loud)
        target = gainDB_;

    // The largest gain that keeps the wet noise floor at or below -50 dB.
    const float ceiling = std::max(0.0f, -10.0f * std::log10(std::max(wetNoisePower_, 1e-12f)) - 50.0f);

    if (target > gainDB_) {
        const float limit = noiseFrames_ < 30
            ? std::min(ceiling, 6.0f)
            : std::min(ceiling, std::clamp(1.5f * (snrDB_ - 12.0f), 0.0f, maxBoostDB));
        target = std::min(target, std::max(gainDB_, limit));
        const bool mayRaise = voiced && (boost || target <= 0.0f) && compressionDB_ <= 1.0f
            && safety_.reductionDB() <= 0.5f;
        if (target > gainDB_ && !mayRaise)
            target = gainDB_;
    }

    // In silence positive gain returns to 0 dB; attenuation stays.
    if (!holding && !loud)
        target = gainDB_ < 0.0f ? gainDB_ : 0.0f;

    const float d = target - gainDB_;
    if (leveling) {
        const float down = holding || loud ? -3.0f : -0.1f;
        if (voiced && gainDB_ < 0.0f && hardwareDelay_ == 0 && hardwareCredit_ > 0.0f) {
            const float up = std::min({hardwareCredit_, 0.3f, -gainDB_});
            const float step = std::clamp(d, down, up);
            gainDB_ += step;
            if (step > 0.0f)
                hardwareCredit_ = std::max(hardwareCredit_ - step, 0.0f);
        } else {
            // 0.03 dB per frame: a positive gain rises at most 3 dB per second.
            const float up = gainDB_ >= 0.0f ? 0.03f : 0.06f;
            gainDB_ += std::clamp(d, down, up);
        }
    } else {
        gainDB_ = gainDB_ > 0.3f ? gainDB_ - 0.3f : gainDB_ + std::min(-gainDB_, 0.3f);
    }

    // Positive gain is applied only inside a speech segment that earned it.
    const float appliedTarget = segmentHasConfidence_ || gainDB_ <= 0.0f ? std::min(ceiling, gainDB_) : 0.0f;
    const float fall = holding || loud ? -3.0f : -1.0f;
    const float oldApplied = appliedDB_;
    const float newApplied = appliedDB_ + std::clamp(appliedTarget - appliedDB_, fall, 0.3f);
    appliedDB_ = newApplied;

    // Three frames for a full bypass switch.
    const float oldMix = bypassMix_;
    const float newMix = bypassMix_ + std::clamp((bypass ? 1.0f : 0.0f) - bypassMix_, -0.33333334f, 0.33333334f);

    // Powers of ten only where a gain changes: the applied gain is one value
    // for the whole frame unless it ramps (the ramp's expression then equals
    // oldApplied at every sample), and the compressor's factor is 1 while it
    // rests at 0 dB. Same values as evaluating every sample.
    const bool ramp = newApplied != oldApplied;
    const float steadyGain = std::pow(10.0f, oldApplied / 20.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const float f = static_cast<float>(i + 1) / static_cast<float>(n);
        const float g = ramp ? std::pow(10.0f, (oldApplied + (newApplied - oldApplied) * f) / 20.0f) : steadyGain;
        const float x = std::isfinite(wet[i]) ? wet[i] * g : 0.0f;

        // Threshold -18 dB, 6 dB soft knee, ratio 3:1; at 48 kHz the
        // coefficients are about 2 ms attack, 60 ms fast and 150 ms slow release.
        samplePower_ += (x * x - samplePower_) * 0.00208f;
        float reduction = 0.0f;
        if (leveling && samplePower_ >= kneeStartPower) {
            const float over = powerDB(samplePower_) + 18.0f;
            if (over >= -3.0f)
                reduction = over <= 3.0f ? (over + 3.0f) * (over + 3.0f) / 18.0f : over * 0.6666667f;
        }
        const float coefficient = compressorDB_ < reduction ? 0.01036f : fastRelease ? 0.0003472f : 0.0001389f;
        compressorDB_ += coefficient * (reduction - compressorDB_);

        const float mix = oldMix + (newMix - oldMix) * f;
        const float dryValue = std::isfinite(dry[i]) ? dry[i] : 0.0f;
        const float compressorGain = compressorDB_ == 0.0f ? 1.0f : std::pow(10.0f, -compressorDB_ / 20.0f);
        const float y = mix * dryValue + (1.0f - mix) * x * compressorGain;
        output[i] = safety_.sample(y);
    }

    bypassMix_ = newMix;
    compressionDB_ = compressorDB_;
    restartNonFiniteFigures();
}

void SpeechLeveler::restartNonFiniteFigures()
{
    // An infinite power turns the next difference into NaN, and NaN never
    // leaves a running estimate: without this one bad frame would silence
    // every later one.
    const auto restart = [](float& figure, float start) {
        if (!std::isfinite(figure))
            figure = start;
    };
    restart(gainDB_, 0.0f);
    restart(compressionDB_, 0.0f);
    restart(snrDB_, 0.0f);
    restart(noisePower_, initialNoisePower);
    restart(wetNoisePower_, initialWetNoisePower);
    restart(speechPower_, 0.0f);
    restart(appliedDB_, 0.0f);
    restart(compressorDB_, 0.0f);
    restart(bypassMix_, 0.0f);
    restart(previousPower_, 0.0f);
    restart(samplePower_, 0.0f);
    restart(hardwareCredit_, 0.0f);
    for (float& power : powerHistory_)
        restart(power, 0.0f);
}

} // namespace ov
