/*
 * Routes frames to the current producer and replaces that producer when it fails. A refusal in
 * offer(), or an error status or stall seen by poll(), leads into recover(), which books the
 * counters, drops the producer and calls scheduleOpen(). The delayed open ends in finishReopen(),
 * which either installs the new producer or calls scheduleOpen() again. Until then producer_ is
 * null, and generation_ tells a current result from a stale one.
 */
#include "PrivateMicrophoneDelivery.h"

#include "AudioEventLog.h"
#include "Clocks.h"
#include "NumberFormat.h"
#include "OwnedInputProducer.h"
#include "SerialQueue.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

constexpr const char* source = "PrivateMicrophoneDelivery";

// 0.25 s doubling per attempt: 0.25, 0.5, 1, 2, 4, then 8 s for every
// later attempt, so a driver that comes back is found within 8 s while a
// dead one costs one handshake per 8 s.
double backOffSeconds(int attempt)
{
    // Attempt 3 waits 0.25 * 2^2 = 1 s. Attempts above 6 count as 6, where 0.25 * 2^5 is already 8
    // s, so the power stays bounded.
    return std::min(0.25 * std::pow(2.0, std::min(attempt, 6) - 1), 8.0);
}

void stopProducer(const PrivateMicrophoneDelivery::ReopenResult& result)
{
    // A RouteError holds nothing to stop, and the producer alternative may still be a null
    // pointer.
    if (const auto* producer = std::get_if<std::shared_ptr<PrivateInputFeeding>>(&result))
        if (*producer)
            (*producer)->stop();
}

} // namespace

PrivateMicrophoneDelivery::Environment
PrivateMicrophoneDelivery::Environment::standard(const std::shared_ptr<SerialQueue>& queue)
{
    // The lambdas end up inside the supervisor, so a strong pointer here would let it keep the
    // queue alive. Work handed over after the queue is gone is dropped.
    std::weak_ptr<SerialQueue> weakQueue = queue;
    Environment environment;
    environment.post = [weakQueue](Work work) {
        if (auto q = weakQueue.lock())
            q->async(std::move(work));
    };
    environment.schedule = [weakQueue](double delay, Work work) {
        if (auto q = weakQueue.lock())
            q->after(delay, std::move(work));
    };
    environment.clock = uptimeSeconds;
    environment.reopen = OwnedInputProducer::reopen;
    environment.events = &AudioEventLog::shared();
    return environment;
}

PrivateMicrophoneDelivery::PrivateMicrophoneDelivery(AudioDevice device, std::shared_ptr<PrivateInputFeeding> producer,
                                                     Environment environment)
    : device_(std::move(device)), environment_(std::move(environment)), producer_(std::move(producer))
{
    // The clock must be filled in before now() below, because calling an empty std::function
    // throws. The schedule and reopen functions get no default and must come from the caller.
    if (!environment_.clock)
        environment_.clock = uptimeSeconds;
    if (environment_.events == nullptr)
        environment_.events = &AudioEventLog::shared();
    lastProgressAt_ = now();
}

PrivateMicrophoneDelivery::~PrivateMicrophoneDelivery()
{
    if (producer_)
        producer_->stop();
}

void PrivateMicrophoneDelivery::offer(std::span<const float> frame)
{
    if (!active_)
        return;
    // No producer is present between recover() and a successful finishReopen(). The counter
    // advances in samples: one 480-sample frame adds 480.
    if (!producer_) {
        droppedFrames_ += frame.size();
        return;
    }
    // The stall clock restarts at a session's first offer, so idle time before it does not count.
    // With an open at 10 s and a first offer at 15 s, a stall is reported only after 17 s.
    if (!hasOffered_) {
        hasOffered_ = true;
        lastProgressAt_ = now();
    }
    if (producer_->offer(frame))
        return;
    droppedFrames_ += frame.size();
    std::string reason;
    // The details and status are read here because recover() drops the producer. Kind "1" is
    // tested first, so a full queue is named as the reason even when the status is also nonzero.
    const EventFields details = producer_->failureDetails();
    const auto kind = details.find("failureKind");
    const std::int32_t status = producer_->stats().status;
    if (kind != details.end() && kind->second == "1")
        reason = "Private sender queue filled while waiting for IPC; reconnecting delivery.";
    else if (status != 0)
        reason = "Private sender error " + decimal(std::int64_t(status)) + ".";
    else
        reason = "Private sender queue could not accept a frame.";
    recover(reason);
}

void PrivateMicrophoneDelivery::poll()
{
    if (!active_ || !producer_)
        return;
    const ov_owned_stats_record stats = producer_->stats();
    if (stats.status != 0) {
        recover("Private sender error " + decimal(std::int64_t(stats.status)) + ".");
        return;
    }
    const double time = now();
    // Any change in the count is progress. The timeout test is strict: with the last progress at
    // 10.0 s, a poll at 12.0 s passes and one at 12.2 s recovers.
    if (stats.accepted_samples != lastAccepted_) {
        lastAccepted_ = stats.accepted_samples;
        lastProgressAt_ = time;
    } else if (hasOffered_ && time - lastProgressAt_ > progressTimeout_) {
        recover("Private sender made no accepted-sample progress for two seconds.");
        return;
    }
    // With nothing accepted yet, a new session proves neither a recovery nor stable delivery.
    if (stats.accepted_samples == 0)
        return;
    if (recovering_) {
        recovering_ = false;
        recoveries_ += 1;
        issue_.reset();
        stableSince_ = now();
        environment_.events->record("PRIVATE_DELIVERY_RECOVERED",
                                    {{"source", source},
                                     {"outputUID", device_.uid},
                                     {"recoveries", decimal(recoveries_)},
                                     {"unavailableFrameEstimate", decimal(droppedFrames_)}});
    }
    // The failure count survives the recovery itself. If delivery breaks again before 5 s with
    // failures_ at 3, the next open is attempt 4 and waits 2 s instead of 0.25 s.
    if (stableSince_ && now() - *stableSince_ >= stableResetSeconds) {
        failures_ = 0;
        stableSince_.reset();
    }
}

void PrivateMicrophoneDelivery::recover(const std::string& reason)
{
    if (!active_ || !producer_)
        return;
    // The counters and details must be taken before the producer is released below. The
    // supervisor's own fields are written over the producer's, so they win where a key is the
    // same.
    const ov_owned_stats_record stats = producer_->stats();
    EventFields fields = producer_->failureDetails();
    fields["source"] = source;
    fields["outputUID"] = device_.uid;
    fields["reason"] = reason;
    fields["acceptedSamples"] = decimal(stats.accepted_samples);
    fields["queuedFrames"] = decimal(std::uint64_t(stats.queued_samples));
    environment_.events->record("PRIVATE_DELIVERY_FAULT", fields);

    // The ending session's count moves into the route total, and samples still queued count as
    // dropped. With 48000 accepted and 960 queued, the two counters grow by 48000 and 960.
    acceptedBefore_ += stats.accepted_samples;
    droppedFrames_ += stats.queued_samples;

    producer_->stop();
    // This must precede scheduleOpen(), which captures the number for the new open. It also
    // separates older tickets from the next session's counts.
    generation_ += 1;
    producer_.reset();
    stableSince_.reset();
    recovering_ = true;
    issue_ = interruptionMessage + reason;
    scheduleOpen();
}

void PrivateMicrophoneDelivery::scheduleOpen()
{
    if (!active_)
        return;
    // The stored count stops at 16, so endless retries cannot overflow it. The delay is at its 8 s
    // ceiling long before that.
    const int attempt = failures_ + 1;
    failures_ = std::min(attempt, maxFailures);
    const int generation = generation_;
    std::weak_ptr<PrivateMicrophoneDelivery> weak = weak_from_this();
    environment_.schedule(backOffSeconds(attempt), [weak, generation] {
        auto self = weak.lock();
        // The supervisor may have been stopped or destroyed during the delay, so its state is
        // checked again before a session is opened.
        if (!self || !self->active_ || self->generation_ != generation)
            return;
        // The completion arrives on the producer queue; it hops back to the
        // engine queue before it touches the supervisor.
        auto post = self->environment_.post;
        self->environment_.reopen(self->device_, [weak, generation, post](ReopenResult result) {
            auto deliver = [weak, generation, result = std::move(result)]() mutable {
                // If the supervisor is gone, the new producer has no owner to end it, so it is
                // stopped here.
                if (auto supervisor = weak.lock())
                    supervisor->finishReopen(generation, std::move(result));
                else
                    stopProducer(result);
            };
            // Without a post function the result is delivered directly on whichever thread
            // completes the open.
            if (post)
                post(std::move(deliver));
            else
                deliver();
        });
    });
}

void PrivateMicrophoneDelivery::finishReopen(int generation, ReopenResult result)
{
    // A stop() during the open lands here, and the late producer must be ended rather than
    // installed.
    if (!active_ || generation != generation_) {
        stopProducer(result);
        return;
    }
    // The generation and recovering_ stay as they are, so the retry still matches and the longer
    // back-off applies. There is no last attempt; only stop() or destruction ends the loop.
    if (auto* error = std::get_if<RouteError>(&result)) {
        const std::string description = error->message();
        environment_.events->record("PRIVATE_REOPEN_FAILED", {{"source", source},
                                                             {"reason", description},
                                                             {"attempt", decimal(failures_)},
                                                             {"outputUID", device_.uid}});
        issue_ = interruptionMessage + description;
        scheduleOpen();
        return;
    }
    // Installing a producer is not yet a recovery: recovering_ stays true until poll() sees
    // accepted samples. The progress fields restart so that the old session's count and time are
    // not held against the new one.
    producer_ = std::get<std::shared_ptr<PrivateInputFeeding>>(std::move(result));
    lastAccepted_ = 0;
    lastProgressAt_ = now();
    hasOffered_ = false;
}

void PrivateMicrophoneDelivery::stop()
{
    if (!active_)
        return;
    active_ = false;
    // The new number voids an open that is still pending as well as tickets already given out.
    generation_ += 1;
    if (producer_)
        producer_->stop();
    producer_.reset();
    recovering_ = false;
}

bool PrivateMicrophoneDelivery::isDelivering() const
{
    if (!active_ || !producer_ || recovering_)
        return false;
    const ov_owned_stats_record stats = producer_->stats();
    // Progress times are refreshed mainly by poll(), so this answer is only as fresh as the last
    // poll.
    return stats.status == 0 && stats.accepted_samples != 0 && now() - lastProgressAt_ <= progressTimeout_;
}

std::optional<PrivateMicrophoneDelivery::Ticket> PrivateMicrophoneDelivery::ticketForLastOffer() const
{
    if (!active_ || !producer_)
        return std::nullopt;
    const ov_owned_stats_record stats = producer_->stats();
    // A target of 0 would count as reached at once, so no ticket is given before the first offered
    // sample.
    if (stats.status != 0 || stats.offered_samples == 0)
        return std::nullopt;
    return Ticket{generation_, stats.offered_samples};
}

std::uint64_t PrivateMicrophoneDelivery::totalAcceptedSamples() const
{
    // With 48000 samples from earlier sessions and 9600 from this one, the total is 57600.
    return acceptedBefore_ + (producer_ ? producer_->stats().accepted_samples : 0);
}

} // namespace ov
