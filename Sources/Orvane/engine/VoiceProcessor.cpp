#include "VoiceProcessor.h"

#include <rnnoise.h>

#include <algorithm>
#include <new>

namespace ov {
namespace {

constexpr float frameLength = static_cast<float>(VoiceProcessor::frameSamples);
// RNNoise works on samples in 16-bit scale.
constexpr float sixteenBitScale = 32768.0f;

float peakOf(std::span<const float> samples)
{
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

float rmsOf(std::span<const float> samples)
{
    float sum = 0.0f;
    for (float s : samples)
        sum += s * s;
    return std::sqrt(sum / frameLength);
}

} // namespace

void VoiceProcessor::DenoiseStateDeleter::operator()(DenoiseState* state) const
{
    rnnoise_destroy(state);
}

std::unique_ptr<VoiceProcessor> VoiceProcessor::create()
{
    std::unique_ptr<DenoiseState, DenoiseStateDeleter> state(rnnoise_create(nullptr));
    if (!state)
        return nullptr;
    return std::unique_ptr<VoiceProcessor>(new (std::nothrow) VoiceProcessor(std::move(state)));
}

VoiceProcessor::VoiceProcessor(std::unique_ptr<DenoiseState, DenoiseStateDeleter> state) : state_(std::move(state)) {}

VoiceProcessor::~VoiceProcessor() = default;

std::vector<float> VoiceProcessor::processFrames(std::span<const float> samples)
{
    std::vector<float> out;
    out.reserve((count_ + samples.size()) / frameSamples * frameSamples);
    process(samples, [&out](std::span<const float> frame) { out.insert(out.end(), frame.begin(), frame.end()); });
    return out;
}

void VoiceProcessor::processFrame()
{
    // A frame is never amplified; one whose peak exceeds 0.95 is turned down
    // to a 0.95 peak before conversion to 16-bit scale.
    const float peak = peakOf(pending_);
    latestInputPeak_ = peak;
    const float scale = peak <= 1e-10f ? 1.0f : std::min(0.95f / peak, 1.0f);
    for (std::size_t i = 0; i < frameSamples; ++i)
        scaled_[i] = (scale * pending_[i]) * sixteenBitScale;

    const float vad = rnnoise_process_frame(state_.get(), wet_.data(), scaled_.data());

    for (float& s : wet_)
        s = s / (scale * sixteenBitScale);
    latestModelRMS_ = rmsOf(wet_);

    // A switch of noise reduction glides over three frames (30 ms) with a
    // per-sample ramp. RNNoise keeps running while it is off, so its state
    // stays current and the voice probability stays available.
    const float target = noiseReduction_ ? 1.0f : 0.0f;
    if (noiseMix_ != target) {
        const float newMix = noiseMix_ + std::clamp(target - noiseMix_, -0.33333334f, 0.33333334f);
        for (std::size_t k = 0; k < frameSamples; ++k) {
            const float m = noiseMix_ + (newMix - noiseMix_) * static_cast<float>(k + 1) / frameLength;
            wet_[k] = m * wet_[k] + (1.0f - m) * pending_[k];
        }
        noiseMix_ = newMix;
    } else if (target == 0.0f) {
        wet_ = pending_;
    }

    leveler_.process(wet_, pending_, vad, bypass_, automaticLeveling_, result_);

    latestInputRMS_ = rmsOf(pending_);
    latestOutputRMS_ = rmsOf(result_);
    latestOutputPeak_ = peakOf(result_);
    ++framesProcessed_;
}

} // namespace ov
