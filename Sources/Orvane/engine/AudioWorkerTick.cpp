// The 2 ms tick of the audio worker: moves the audio captured since the last
// tick through the gate and the voice processor to the route's destination,
// keeps speech timing, feeds the meters, confirms push-to-process presses,
// watches the route's health and, every 0.2 s, reports a WorkerSnapshot.
// Nothing here allocates except the report copy (five times a second) and
// the texts of a failure.

#include "AudioWorker.h"

#include "MeterMailbox.h"
#include "MonoConverter.h"
#include "NumberFormat.h"
#include "VoiceProcessor.h"
#include "ov_bridge.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

constexpr double engineRate = 48000.0;
// AUDIO_PROGRESS once a minute keeps the log small and still shows a
// route that runs for hours.
constexpr double progressEventSeconds = 60.0;
// A sample above this counts as sound for the hold-to-first-sound timing
// (about -140 dBFS); the timing gives up after 2 s.
constexpr float nonzeroSample = 1e-7f;
constexpr double nonzeroGiveUpSeconds = 2.0;
// Input overload: a peak this close to full scale, or a new run of railed
// samples, shows the warning for 3 s.
constexpr float overloadPeak = 0.98f;
constexpr double overloadHoldSeconds = 3.0;
// A loopback output counts as rendering while its count moved within 0.5 s.
constexpr double renderingSeconds = 0.5;

double millisecondsSince(double at, double since)
{
    return std::max(0.0, (at - since) * 1000.0);
}

bool holdsSound(std::span<const float> block)
{
    return std::any_of(block.begin(), block.end(),
                       [](float x) { return std::isfinite(x) && std::fabs(x) > nonzeroSample; });
}

} // namespace

void AudioWorker::tick()
{
    if (!bridge_ || !processor_ || !inputConverter_) {
        return;
    }
    const double started = workClock_();
    tickError_.reset();

    // Reads at most 8192 samples; a larger backlog was already cut to the
    // newest 20 ms by the bridge, so a stall is never caught up by bursts.
    double captureTime = 0;
    const std::uint32_t read =
        ov_bridge_read_timed(bridge_.get(), scratch_.data(), static_cast<std::uint32_t>(scratch_.size()), &captureTime);
    if (read > 0) {
        tickCaptureTime_ = captureTime;
        tickEmitted_ = 0;
        const auto converted = inputConverter_->convert(std::span<const float>(scratch_.data(), read),
                                                        [this](std::span<const float> block) { inputBlock(block); });
        if (converted && !tickError_) {
            tickError_ = converted->message();
        }
        if (tickError_) {
            const std::string message = *tickError_;
            fail(message, "dsp_or_src.error");
            return;
        }
    }

    confirmGate();

    if (pendingRelease_ && !pushGate_.processing() && !pushGate_.protectsSpeech()) {
        snapshot_.releaseToStandbyMS = millisecondsSince(now(), pendingRelease_->observedAt);
        pendingRelease_.reset();
    }

    const double worked = workClock_() - started;
    workSeconds_ += worked;
    snapshot_.peakFrameMS = std::max(snapshot_.peakFrameMS, worked * 1000.0);

    const double at = now();
    if (at - lastReport_ >= reportInterval) {
        reportStep(at);
    }
}

void AudioWorker::recordError(const std::string& message)
{
    if (!tickError_) {
        tickError_ = message;
    }
}

// --- Stages ---------------------------------------------------------------

void AudioWorker::inputBlock(std::span<const float> block)
{
    // A read without a capture time (a sound-server stream before its first
    // timing estimate) is not offered: the receiver refuses a record stamped
    // 0 as invalid and would end the whole check on it. One read can come
    // out of the converter in several pieces; each starts where the previous
    // one ended, so that the receiver's 48 kHz grid places them side by side
    // instead of on top of each other.
    if (verification_ && tickCaptureTime_ > 0) {
        const double time = tickCaptureTime_ + double(tickEmitted_) / engineRate;
        offerReference(ReferenceFeeding::microphoneInput, time, block);
    }
    tickEmitted_ += block.size();
    // A resampled stream has no exact per-sample times.
    std::optional<double> firstSampleAt;
    if (tickCaptureTime_ > 0 && inputConverter_->fromRate() == engineRate) {
        firstSampleAt = tickCaptureTime_;
    }
    pushGate_.consume(
        block, firstSampleAt, [this](std::span<const float> samples) { processedBlock(samples); },
        [this](std::span<const float> zero, float rms, float peak) { standbyFrame(zero, rms, peak); });
}

void AudioWorker::processedBlock(std::span<const float> samples)
{
    // After an activation from standby, 40 ms of silence bring RNNoise and
    // the leveler to rest before the first frame of the hold.
    pushGate_.primeContext([this](std::span<const float> zero) { processor_->process(zero, [](auto) {}); });
    processor_->process(samples, [this](std::span<const float> frame) { processedFrame(frame); });
}

void AudioWorker::processedFrame(std::span<const float> frame)
{
    if (pendingHoldDSP_) {
        const double at = now();
        snapshot_.holdToFirstDSPMS = millisecondsSince(at, pendingHoldDSP_->observedAt);
        snapshot_.sourceToFirstDSPMS.reset();
        if (pendingHoldDSP_->sourceAt) {
            snapshot_.sourceToFirstDSPMS = millisecondsSince(at, *pendingHoldDSP_->sourceAt);
        }
        pendingHoldDSP_.reset();
    }
    if (tickError_) {
        return;
    }
    pushGate_.render(frame, gatedOutput_, [this](std::span<const float> block) { deliverBlock(block); });

    const double at = now();
    const SpeechLeveler& leveler = processor_->leveler();
    speechActivity_.update(leveler.speechProbability(), processor_->latestInputRMS(), processor_->latestModelRMS(),
                           processor_->noiseReduction() && !processor_->bypass(), at);
    recordMeters(processor_->latestInputRMS(), processor_->latestOutputRMS(), processor_->latestInputPeak(),
                 processor_->latestOutputPeak(), at);
}

void AudioWorker::deliverBlock(std::span<const float> block)
{
    if (outputConverter_) {
        writeLoopback(block, true);
    } else if (ownedDelivery_) {
        ownedDelivery_->offer(block);
    }
    gateLocalProcessed_ = true;
    if (gateHeld_ && !gateConfirmed_ && !gateTicket_) {
        gateTicket_ = ownedDelivery_ ? ownedDelivery_->ticketForLastOffer() : std::nullopt;
    }
    if (pendingHoldNonzero_) {
        const double at = now();
        if (at - pendingHoldNonzero_->observedAt > nonzeroGiveUpSeconds) {
            pendingHoldNonzero_.reset();
        } else if (holdsSound(block)) {
            snapshot_.holdToFirstNonzeroOfferMS = millisecondsSince(at, pendingHoldNonzero_->observedAt);
            pendingHoldNonzero_.reset();
        }
    }
    monitor(block);
    if (!tickError_ && verification_) {
        offerReference(ReferenceFeeding::processedOutput, ov_host_seconds(), block);
    }
}

void AudioWorker::standbyFrame(std::span<const float> zero, float rms, float peak)
{
    if (!tickError_) {
        if (outputConverter_) {
            writeLoopback(zero, false);
        } else if (ownedDelivery_) {
            ownedDelivery_->offer(zero);
        }
        monitor(zero);
    }
    const double at = now();
    // A standby frame delivers silence: a quiet frame for the energy rules,
    // so that a quiet stop asked for during standby can be confirmed.
    speechActivity_.update(0.0f, rms, 0.0f, false, at);
    recordMeters(rms, 0.0f, peak, 0.0f, at);
}

void AudioWorker::writeLoopback(std::span<const float> block, bool trackTarget)
{
    const auto failed = outputConverter_->convert(block, [this, trackTarget](std::span<const float> chunk) {
        const auto count = static_cast<std::uint32_t>(chunk.size());
        if (trackTarget && gateHeld_ && !gateConfirmed_ && !gateLegacyTarget_) {
            // The rendered count at which this chunk's last sample has played.
            const auto stats = readStats();
            gateLegacyTarget_ = stats.rendered + stats.output_queued + count;
        }
        ov_bridge_write(bridge_.get(), chunk.data(), count);
    });
    if (failed) {
        recordError(failed->message());
    }
}

void AudioWorker::recordMeters(float inputRMS, float outputRMS, float inputPeak, float outputPeak, double at)
{
    if (const auto packet = meterWindow_.record(inputRMS, outputRMS, inputPeak, outputPeak, reportSession_, at)) {
        meterMailbox_->offer(*packet); // a busy mailbox drops it
    }
}

// --- Push-to-process confirmation ------------------------------------------

void AudioWorker::confirmGate()
{
    if (gateTicket_) {
        const bool current = ownedDelivery_ && ownedDelivery_->active() && ownedDelivery_->producer() &&
                             ownedDelivery_->generation() == gateTicket_->generation;
        if (!current) {
            gateTicket_.reset(); // a reopened producer counts afresh
        }
    }
    if (!gateHeld_ || gateConfirmed_) {
        return;
    }
    bool confirmed = false;
    if (gateTicket_) {
        const auto stats = ownedDelivery_->producer()->stats();
        confirmed = stats.status == 0 && stats.accepted_samples >= gateTicket_->target;
    } else if (!ownedDelivery_ && gateLocalProcessed_) {
        if (gateLegacyTarget_) {
            const auto stats = readStats();
            confirmed = stats.callback_status == 0 && stats.rendered >= *gateLegacyTarget_;
        } else {
            // Meters only: local processing is the delivery.
            confirmed = !outputConverter_;
        }
    }
    if (!confirmed) {
        return;
    }
    gateConfirmed_ = true;
    if (pendingHoldAccepted_) {
        snapshot_.holdToFirstAcceptedMS = millisecondsSince(now(), pendingHoldAccepted_->observedAt);
        pendingHoldAccepted_.reset();
    }
    onMain([weak = weak_from_this(), session = reportSession_, token = gateToken_] {
        const auto self = weak.lock();
        if (self && self->gateReport_) {
            self->gateReport_(session, token, true);
        }
    });
}

// --- Reports --------------------------------------------------------------

ov_bridge_stats_record AudioWorker::readStats()
{
    const auto stats = ov_bridge_stats(bridge_.get());
    peakSinceReport_ = std::max(peakSinceReport_, stats.input_peak);
    return stats;
}

void AudioWorker::reportStep(double at)
{
    auto stats = ov_bridge_stats(bridge_.get());
    stats.input_peak = std::max(stats.input_peak, peakSinceReport_);
    peakSinceReport_ = 0;

    if (ownedDelivery_) {
        ownedDelivery_->poll();
        snapshot_.deliveryIssue = ownedDelivery_->issue();
        snapshot_.deliveryRecoveries = ownedDelivery_->recoveries();
        snapshot_.deliveryDroppedFrames = ownedDelivery_->droppedFrames();
    } else {
        snapshot_.deliveryIssue.reset();
        snapshot_.deliveryRecoveries = 0;
        snapshot_.deliveryDroppedFrames = 0;
    }

    if (!lastHealthEvent_ || at - *lastHealthEvent_ >= progressEventSeconds) {
        lastHealthEvent_ = at;
        events_.record("AUDIO_PROGRESS",
                       {{"source", "AudioWorker"},
                        {"session", decimal(reportSession_)},
                        {"inputSamples", decimal(stats.captured)},
                        {"outputSamples", decimal(stats.rendered)},
                        {"processedFrames", decimal(snapshot_.frames)},
                        {"privateAcceptedSamples", decimal(ownedDelivery_ ? ownedDelivery_->totalAcceptedSamples() : 0)},
                        {"privateRecoveries", decimal(ownedDelivery_ ? ownedDelivery_->recoveries() : 0)},
                        {"inputDropped", decimal(stats.input_dropped)},
                        {"outputDropped", decimal(stats.output_dropped)},
                        {"underruns", decimal(stats.underruns)}});
    }

    if (stats.callback_status != 0) {
        fail("Audio callback failed (Core Audio " + decimal(stats.callback_status) + ")", "hal.callback_error");
        return;
    }

    if (stats.captured != lastInput_) {
        lastInput_ = stats.captured;
        lastActivity_ = at;
    }
    if (stats.rendered != lastOutput_) {
        lastOutput_ = stats.rendered;
        outputActivity_ = at;
    }

    // The 40 ms switch fade may hold callbacks back; its teardown follows.
    if (!transitioning_) {
        if (at - lastActivity_ > stallSeconds) {
            fail("Selected microphone stopped delivering audio", "input.no_callbacks_2s");
            return;
        }
        if (shape_ == RouteShape::loopback && at - outputActivity_ > stallSeconds) {
            fail("Selected output stopped requesting audio", "legacy_output.no_callbacks_2s");
            return;
        }
    }

    checkMonitorHealth(at);
    fillSnapshot(at, stats);

    postReport(reportSession_, snapshot_);
    lastReport_ = at;
    workSeconds_ = 0;
    snapshot_.peakFrameMS = 0;
}

void AudioWorker::fillSnapshot(double at, const ov_bridge_stats_record& stats)
{
    WorkerSnapshot& s = snapshot_;
    const double inputRate = ov_bridge_input_rate(bridge_.get());
    const double outputRate = ov_bridge_output_rate(bridge_.get());
    const bool loopback = shape_ == RouteShape::loopback;
    const SpeechLeveler& leveler = processor_->leveler();

    s.onsetReserveExceeded = pushGate_.onsetReserveExceeded();
    s.onsetClockQualified = inputRate == engineRate && holdSourceQualified_;
    s.pushStandby = pushGate_.mode() == ProcessingMode::pushToProcess && !pushGate_.processing();
    s.pushTail = pushGate_.releasing();
    s.activityMeasuredAt = lastActivity_;
    s.speechLastDetectedAt = speechActivity_.lastProtectionAt;
    s.confirmedSpeechAt = speechActivity_.lastSpeechAt;
    s.energyQuietSeconds = speechActivity_.quietSeconds(at);
    s.energyNoiseRejected = speechActivity_.noiseRejected;

    s.inputPeak = stats.input_peak;
    s.inputNearRail = stats.input_near_rail;
    s.inputRailRuns = stats.input_rail_runs;
    if (stats.input_peak >= overloadPeak || stats.input_rail_runs > previousRailRuns_) {
        overloadUntil_ = at + overloadHoldSeconds;
    }
    previousRailRuns_ = stats.input_rail_runs;
    s.inputOverload = at < overloadUntil_;

    s.compressionDB = leveler.compressionDB();
    s.limitingDB = leveler.safety().reductionDB();
    s.snrDB = leveler.snrDB();
    s.boostAllowed = leveler.boostAllowed();
    s.inputRMS = processor_->latestInputRMS();
    s.outputRMS = s.pushStandby ? 0.0f : processor_->latestOutputRMS();
    s.peak = s.pushStandby ? 0.0f : processor_->latestOutputPeak();
    s.frames = static_cast<int>(processor_->framesProcessed());
    s.gainDB = leveler.gainDB();
    s.probability = leveler.speechProbability();

    const double elapsed = at - lastReport_;
    s.cpuPercent = elapsed > 0 ? workSeconds_ * 100.0 / elapsed : 0.0;
    double queuedMS = inputRate > 0 ? stats.input_queued / inputRate * 1000.0 : 0.0;
    if (loopback && outputRate > 0) {
        queuedMS += stats.output_queued / outputRate * 1000.0;
    }
    if (ownedDelivery_ && ownedDelivery_->producer()) {
        queuedMS += ownedDelivery_->producer()->stats().queued_samples / engineRate * 1000.0;
    }
    s.queuedMS = queuedMS;
    s.converterMS = converterMilliseconds();
    s.underruns = stats.underruns;
    s.drops = stats.input_dropped + stats.output_dropped;
    s.trims = stats.trims;
    s.driftPPM = stats.drift_ppm;
    s.capturing = stats.captured != 0;
    s.rendering = loopback && stats.rendered != 0 && at - outputActivity_ < renderingSeconds;
    s.privateInputAccepted = ownedDelivery_ && ownedDelivery_->isDelivering();
}

} // namespace ov
