#pragma once
// Sits between the 48 kHz mono capture stream and the voice processor.
// "alwaysOn": transparent. "pushToProcess": the stream runs through a 40 ms
// delay line and is cut into 480-sample frames; a frame goes to processing
// only while a hold is held, while the gate is held open because hold
// observation failed, or during a 250 ms release tail, and every other frame
// is replaced by silence (standby). The delay line lets a hold admit audio
// captured up to 40 ms before the block that saw it, from the exact capture
// time of the press. After processing, render() fades in over 1 ms and out
// at the end of the tail over 10 ms.
//
// Every operation runs on the worker's processing queue; no locks, and
// nothing allocates after construction.

#include "ProcessingMode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace ov {

class PushProcessingGate final {
public:
    static constexpr std::size_t delaySamples = 1920;      // 40 ms
    static constexpr std::size_t frameSamples = 480;       // 10 ms
    static constexpr int releaseTailSamples = 12000;       // 250 ms
    static constexpr double onsetReserveSeconds = 0.04;    // the delay line's reach
    static constexpr double admissionToleranceSeconds = 1e-7;
    static constexpr double sampleRate = 48000.0;
    static constexpr float fadeInStep = 0.020833334f;      // per sample: 48 samples
    static constexpr float fadeOutStep = 0.0020833334f;    // per sample: 480 samples

    // `uptime` gives the current uptime in seconds (empty: the system's);
    // it dates blocks that carry no capture time.
    explicit PushProcessingGate(std::function<double()> uptime = {});

    // At every route start: clears the delay line and the tail, then, in
    // "pushToProcess", processes at once when held or fail-open and asks
    // for a context prime when held.
    void reset();
    // Takes the service's mode and hold state. A mode change clears the
    // delay line; the end of a hold (or of fail-open) starts the release
    // tail; a press from standby marks an activation boundary, which the
    // next consume() applies, and asks for a context prime.
    void configure(ProcessingMode mode, bool held, bool failOpen);
    // A hold press was observed: its source time (else its observed time)
    // in uptime seconds, and whether it was observed more than 0.04 s after
    // its source time.
    void armActivation(double time, bool late);

    // One captured block. "alwaysOn": processed(block) at once. Otherwise
    // each completed frame goes to processed(frame) or, in standby, to
    // standby(zero frame, rms, peak) with the RMS and peak of the frame it
    // replaces. `firstSampleAt` is the capture time of the block's first
    // sample (uptime seconds), or nothing. Spans are valid during the call.
    template <class Processed, class Standby>
    void consume(std::span<const float> samples, std::optional<double> firstSampleAt, Processed&& processed,
                 Standby&& standby)
    {
        if (mode_ == ProcessingMode::alwaysOn) {
            processing_ = true;
            processed(samples);
            return;
        }
        const double t0 = beginBlock(samples.size(), firstSampleAt);
        std::size_t k = 0;
        while (k < samples.size()) {
            k = takeSamples(samples, k, t0);
            if (count_ == frameSamples) {
                processing_ = frameProcesses_;
                if (processing_) {
                    processed(std::span<const float>(frame_));
                } else {
                    const ReplacedFrame replaced = skipFrame();
                    standby(std::span<const float>(zero_), replaced.rms, replaced.peak);
                }
                count_ = 0;
            }
        }
    }

    // Before a processed frame reaches the voice processor: when a prime is
    // due in "pushToProcess", hands intake(zero frame) four times (40 ms of
    // silence for RNNoise and the leveler ahead of a new hold).
    template <class Intake>
    void primeContext(Intake&& intake)
    {
        if (!needsContextPrime_ || mode_ != ProcessingMode::pushToProcess)
            return;
        needsContextPrime_ = false;
        for (int i = 0; i < 4; ++i)
            intake(std::span<const float>(zero_));
    }

    // On each processed output frame. "pushToProcess": writes the faded
    // frame into `buffer` and calls emit(buffer's first frame.size()
    // samples); "alwaysOn": emit(frame). A buffer shorter than the frame
    // limits the output to its length.
    template <class Emit>
    void render(std::span<const float> frame, std::span<float> buffer, Emit&& emit)
    {
        if (mode_ == ProcessingMode::alwaysOn) {
            emit(frame);
            return;
        }
        const std::size_t n = std::min(frame.size(), buffer.size());
        fade(frame.first(n), buffer.first(n));
        emit(std::span<const float>(buffer.first(n)));
    }

    // Audio is protected from an automatic quiet stop.
    bool protectsSpeech() const;
    // The release tail is running in "pushToProcess".
    bool releasing() const;
    // The hold start lay beyond the delay line's reach.
    bool onsetReserveExceeded() const { return onsetReserveExceeded_; }
    ProcessingMode mode() const { return mode_; }
    // The last completed frame (or block, in "alwaysOn") was processed.
    bool processing() const { return processing_; }
    // Frames replaced by standby silence since creation.
    std::uint64_t framesSkipped() const { return framesSkipped_; }

private:
    struct ReplacedFrame {
        float rms;
        float peak;
    };

    void clearHistory();
    double beginBlock(std::size_t length, std::optional<double> firstSampleAt);
    // Runs samples from index k until the frame completes or the block
    // ends; returns the index of the next sample.
    std::size_t takeSamples(std::span<const float> samples, std::size_t k, double t0);
    ReplacedFrame skipFrame();
    void fade(std::span<const float> frame, std::span<float> buffer);

    std::function<double()> uptime_;
    std::array<float, delaySamples> history_{};
    std::array<double, delaySamples> historyTimes_{};
    bool boundaryPending_ = false;
    std::optional<double> activationAt_;
    std::optional<double> nextActivationAt_;
    bool nextActivationLate_ = false;
    std::optional<double> streamNextAt_;
    double admitAfter_;
    bool onsetReserveExceeded_ = false;
    std::array<float, frameSamples> frame_{};
    const std::array<float, frameSamples> zero_{};
    std::size_t write_ = 0;
    std::size_t count_ = 0;
    bool held_ = false;
    int tail_ = 0;
    bool failureOpen_ = false;
    float outputGain_ = 0.0f;
    ProcessingMode mode_ = ProcessingMode::alwaysOn;
    bool processing_ = true;
    bool frameProcesses_ = true;
    std::size_t frameAdmitOffset_ = 0;
    bool needsContextPrime_ = false;
    std::uint64_t framesSkipped_ = 0;
};

} // namespace ov
