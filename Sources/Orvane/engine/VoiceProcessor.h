#pragma once
// The frame processor of the voice chain: collects the 48 kHz mono stream
// into frames of 480 samples (10 ms), denoises each with RNNoise, glides
// between the denoised and the unprocessed signal when noise reduction is
// switched, and hands the frame to the speech leveler and its peak safety
// limiter. Output is the input delayed by whole frames (plus the limiter's
// 96 samples), bit-identical however the input is divided into calls.
//
// Not thread-safe: one owner drives it (the worker's processing queue or
// the self test).

#include "SpeechLeveler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct DenoiseState;

namespace ov {

class VoiceProcessor final {
public:
    static constexpr std::size_t frameSamples = 480;

    // A processor with the built-in RNNoise model, or nothing when the
    // RNNoise state cannot be created. Owner's thread.
    static std::unique_ptr<VoiceProcessor> create();
    ~VoiceProcessor();
    VoiceProcessor(const VoiceProcessor&) = delete;
    VoiceProcessor& operator=(const VoiceProcessor&) = delete;

    // Streaming form: takes every sample and, each time a frame completes,
    // calls emit(std::span<const float>) with its 480 result samples before
    // the next sample is taken. The span is valid only during the call.
    // Owner's thread; allocates nothing (emit is called directly).
    template <class Emit>
    void process(std::span<const float> samples, Emit&& emit)
    {
        for (float x : samples) {
            pending_[count_] = sanitised(x);
            if (++count_ == frameSamples) {
                processFrame();
                count_ = 0;
                emit(std::span<const float>(result_));
            }
        }
    }

    // Batch form: the result samples of every frame completed by `samples`,
    // in order (a multiple of 480). Owner's thread; allocates the result.
    std::vector<float> processFrames(std::span<const float> samples);

    // Switches, set between calls; a change takes effect at the next frame.
    void setBypass(bool on) { bypass_ = on; }
    void setNoiseReduction(bool on) { noiseReduction_ = on; }
    void setAutomaticLeveling(bool on) { automaticLeveling_ = on; }
    bool bypass() const { return bypass_; }
    bool noiseReduction() const { return noiseReduction_; }
    bool automaticLeveling() const { return automaticLeveling_; }

    // Figures of the last completed frame; RMS values divide by 480.
    float latestInputPeak() const { return latestInputPeak_; }
    float latestInputRMS() const { return latestInputRMS_; }
    float latestModelRMS() const { return latestModelRMS_; }
    float latestOutputRMS() const { return latestOutputRMS_; }
    float latestOutputPeak() const { return latestOutputPeak_; }
    std::int64_t framesProcessed() const { return framesProcessed_; }

    // The leveler and its limiter, for reports; the owner also notes
    // hardware gain reductions through it.
    const SpeechLeveler& leveler() const { return leveler_; }
    SpeechLeveler& leveler() { return leveler_; }

private:
    struct DenoiseStateDeleter {
        void operator()(DenoiseState* state) const;
    };

    explicit VoiceProcessor(std::unique_ptr<DenoiseState, DenoiseStateDeleter> state);

    // Non-finite samples become 0; the rest are clamped to -8...+8, so
    // nothing unbounded reaches RNNoise or the leveler.
    static float sanitised(float x) { return std::isfinite(x) ? std::clamp(x, -8.0f, 8.0f) : 0.0f; }
    void processFrame();

    std::unique_ptr<DenoiseState, DenoiseStateDeleter> state_;
    std::array<float, frameSamples> pending_{};
    std::array<float, frameSamples> scaled_{};
    std::array<float, frameSamples> wet_{};
    std::array<float, frameSamples> result_{};
    std::size_t count_ = 0;
    SpeechLeveler leveler_;
    bool bypass_ = false;
    bool noiseReduction_ = true;
    bool automaticLeveling_ = true;
    float noiseMix_ = 1.0f;
    float latestInputPeak_ = 0.0f;
    float latestInputRMS_ = 0.0f;
    float latestModelRMS_ = 0.0f;
    float latestOutputRMS_ = 0.0f;
    float latestOutputPeak_ = 0.0f;
    std::int64_t framesProcessed_ = 0;
};

} // namespace ov
