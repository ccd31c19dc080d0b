/*
 * Passes captured samples through a delay ring into frames and shapes the processed output.
 * configure() records the hold state and marks a boundary, beginBlock() dates the block and
 * applies that boundary, and takeSamples() decides per frame whether it is processed and per
 * sample whether it is admitted. fade() reads the admit offset and tail left by the latest frame,
 * so a frame must be rendered before the next one is taken.
 */
#include "PushProcessingGate.h"

#include "Clocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ov {
namespace {

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

} // namespace

PushProcessingGate::PushProcessingGate(std::function<double()> uptime)
    : uptime_(uptime ? std::move(uptime) : std::function<double()>(uptimeSeconds)), admitAfter_(minusInfinity)
{
    // While admitAfter_ is also minus infinity, empty slots pass the admission test and yield
    // their zeros; a real press time shuts them out.
    historyTimes_.fill(minusInfinity);
}

void PushProcessingGate::clearHistory()
{
    history_.fill(0.0f);
    historyTimes_.fill(minusInfinity);
    tail_ = 0;
    outputGain_ = 0.0f;
    needsContextPrime_ = false;
    frameAdmitOffset_ = 0;
    streamNextAt_.reset();
    write_ = 0;
    count_ = 0;
    admitAfter_ = minusInfinity;
    boundaryPending_ = false;
    activationAt_.reset();
    nextActivationAt_.reset();
}

void PushProcessingGate::reset()
{
    clearHistory();
    tail_ = 0;
    if (mode_ == ProcessingMode::pushToProcess) {
        processing_ = held_ || failureOpen_;
        needsContextPrime_ = held_ && !failureOpen_;
    } else {
        processing_ = true;
        needsContextPrime_ = false;
    }
}

void PushProcessingGate::configure(ProcessingMode mode, bool held, bool failOpen)
{
    if (mode != mode_)
        clearHistory();
    // This reads the old state before it is overwritten. The tail therefore starts only on the
    // change from open to closed, and repeated calls with no hold do not restart it.
    const bool wasOpen = held_ || failureOpen_;
    if (wasOpen) {
        mode_ = mode;
        failureOpen_ = failOpen;
        if (!held && !failOpen)
            tail_ = releaseTailSamples;
    } else {
        // A press during the release tail continues the running stream with
        // no new boundary and no prime.
        if (tail_ == 0 && held && !failOpen) {
            needsContextPrime_ = true;
            boundaryPending_ = true;
            // The armed time is used up by one press, so armActivation() must come before
            // configure(). Without it the boundary falls at the start of the next block.
            activationAt_ = std::exchange(nextActivationAt_, std::nullopt);
            onsetReserveExceeded_ = nextActivationLate_;
        }
        mode_ = mode;
        failureOpen_ = failOpen;
    }
    held_ = held;
}

void PushProcessingGate::armActivation(double time, bool late)
{
    nextActivationAt_ = time;
    nextActivationLate_ = late;
}

double PushProcessingGate::beginBlock(std::size_t length, std::optional<double> firstSampleAt)
{
    const double duration = static_cast<double>(length) / sampleRate;
    // An undated block continues from the previous one. If there is none, 480 samples arriving at
    // uptime 10.00 s are dated 9.99 s.
    const double t0 = firstSampleAt ? *firstSampleAt : streamNextAt_ ? *streamNextAt_ : uptime_() - duration;
    streamNextAt_ = t0 + duration;

    if (boundaryPending_) {
        admitAfter_ = activationAt_ ? *activationAt_ : t0;
        // For a block starting at 10.00 s, a press at 9.97 s is within reach, while one at 9.95 s
        // lies 0.05 s back and exceeds the reserve.
        onsetReserveExceeded_ = onsetReserveExceeded_ || t0 - admitAfter_ > onsetReserveSeconds;
        // Samples already in a partly filled standby frame are silenced, and the frame is then
        // processed so the press need not wait for the next one.
        std::fill(frame_.begin(), frame_.begin() + static_cast<std::ptrdiff_t>(count_), 0.0f);
        frameProcesses_ = true;
        frameAdmitOffset_ = frameSamples;
        boundaryPending_ = false;
    }
    return t0;
}

std::size_t PushProcessingGate::takeSamples(std::span<const float> samples, std::size_t k, double t0)
{
    for (; k < samples.size() && count_ < frameSamples; ++k) {
        // The choice made at the first sample holds for the whole frame, even if the tail runs out
        // inside it.
        if (count_ == 0) {
            frameProcesses_ = held_ || tail_ > 0 || failureOpen_;
            frameAdmitOffset_ = frameSamples;
        }
        float value = 0.0f;
        // The slot about to be overwritten holds the sample from 1920 positions ago, so it must be
        // read first. The tolerance keeps rounding from excluding the sample at the press time.
        if (admitAfter_ <= historyTimes_[write_] + admissionToleranceSeconds) {
            frameAdmitOffset_ = std::min(count_, frameAdmitOffset_);
            value = history_[write_];
        }
        frame_[count_] = value;

        const float x = samples[k];
        // NaN and infinities become 0 so that they cannot reach the processor or the level sums.
        history_[write_] = std::isfinite(x) ? x : 0.0f;
        historyTimes_[write_] = t0 + static_cast<double>(k) / sampleRate;
        write_ = (write_ + 1) % delaySamples;

        ++count_;
        // The tail runs per captured sample.
        if (!held_ && tail_ > 0)
            --tail_;
    }
    return k;
}

PushProcessingGate::ReplacedFrame PushProcessingGate::skipFrame()
{
    ++framesSkipped_;
    // The next processed frame then fades in from silence.
    outputGain_ = 0.0f;
    float sum = 0.0f;
    float peak = 0.0f;
    for (float s : frame_) {
        sum += s * s;
        peak = std::max(peak, std::abs(s));
    }
    return {std::sqrt(sum / static_cast<float>(frameSamples)), peak};
}

void PushProcessingGate::fade(std::span<const float> frame, std::span<float> buffer)
{
    // The tail left after the frame was consumed: the target reaches 0 on
    // the frame that ends the tail.
    float target = 1.0f;
    // With frames aligned to a 12000-sample tail, 480 remain after frame 24 and the target is
    // still 1. After frame 25 none remain, and the gain falls from 1 to 0 across its 480 samples.
    if (!held_ && !failureOpen_)
        target = tail_ > static_cast<int>(frameSamples) ? 1.0f : static_cast<float>(tail_) / static_cast<float>(frameSamples);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        outputGain_ += std::clamp(target - outputGain_, -fadeOutStep, fadeInStep);
        buffer[i] = i < frameAdmitOffset_ ? 0.0f : outputGain_ * frame[i];
    }
}

bool PushProcessingGate::protectsSpeech() const
{
    // The tail counts as protected because speech from the ended hold is still leaving the delay
    // line.
    return mode_ == ProcessingMode::alwaysOn || held_ || tail_ > 0 || failureOpen_;
}

bool PushProcessingGate::releasing() const
{
    return mode_ == ProcessingMode::pushToProcess && !held_ && !failureOpen_ && tail_ > 0;
}

} // namespace ov
