#include "OwnedInputProducer.h"

#include "NumberFormat.h"
#include "SerialQueue.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace ov {

struct OwnedInputProducer::Token {};

namespace {

// Nanoseconds as milliseconds, in the shortest text that reads back.
std::string milliseconds(std::uint64_t nanoseconds) { return describe(double(nanoseconds) / 1'000'000.0); }

// The shortest text of a float (not of the double it widens to), with
// ".0" for integral values like the double formatter.
std::string describeFloat(float value)
{
    if (!std::isfinite(value))
        return describe(double(value));
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string result(text, end);
    if (result.find_first_of(".e") == std::string::npos)
        result += ".0";
    return result;
}

// One handshake, shared between the waiting engine and the producer queue:
// whichever side comes second owns the session's fate.
struct Handshake {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    bool abandoned = false;
    ov_owned* feed = nullptr;
    std::int32_t status = OV_OWNED_STATUS_NOT_AVAILABLE;
};

} // namespace

SerialQueue& OwnedInputProducer::ipc()
{
    // Never destroyed: producers released during process exit still post
    // their close requests to it.
    static SerialQueue* queue = new SerialQueue("Orvane.private-input");
    return *queue;
}

std::string OwnedInputProducer::openFailureMessage(std::int32_t status)
{
    return "Orvane Mic could not open its private input (Core Audio " + decimal(std::int64_t(status)) +
           "). BlackHole has not been changed.";
}

OwnedInputProducer::OwnedInputProducer(const Token&, ov_owned* feed, bool fadeIn)
    : feed_(feed), transitionGain_(fadeIn ? 0.0f : 1.0f)
{
}

std::shared_ptr<OwnedInputProducer> OwnedInputProducer::start(ov_owned* feed, bool fadeIn)
{
    auto producer = std::make_shared<OwnedInputProducer>(Token{}, feed, fadeIn);
    std::weak_ptr<OwnedInputProducer> weak = producer;
    producer->timer_ = ipc().scheduleRepeating(
        drainIntervalSeconds, drainLeewaySeconds,
        [weak] {
            if (auto self = weak.lock())
                ov_owned_drain(self->feed_);
        },
        0.0);
    return producer;
}

std::shared_ptr<OwnedInputProducer> OwnedInputProducer::open(const AudioDevice& device, bool fadeIn,
                                                             double timeoutSeconds)
{
    const std::uint32_t id = device.id;
    if (ipc().isCurrent()) {
        std::int32_t status = OV_OWNED_STATUS_NOT_AVAILABLE;
        ov_owned* feed = ov_owned_create(id, &status);
        if (feed == nullptr)
            throw RouteError(openFailureMessage(status));
        return start(feed, fadeIn);
    }

    auto handshake = std::make_shared<Handshake>();
    ipc().async([handshake, id] {
        std::int32_t status = OV_OWNED_STATUS_NOT_AVAILABLE;
        ov_owned* feed = ov_owned_create(id, &status);
        std::unique_lock guard(handshake->lock);
        if (handshake->abandoned) {
            guard.unlock();
            ov_owned_destroy(feed); // the engine gave up: close what opened late
            return;
        }
        handshake->feed = feed;
        handshake->status = status;
        handshake->done = true;
        handshake->answered.notify_all();
    });

    std::unique_lock guard(handshake->lock);
    if (!handshake->answered.wait_for(guard, std::chrono::duration<double>(timeoutSeconds),
                                      [&] { return handshake->done; })) {
        handshake->abandoned = true;
        throw RouteError(openFailureMessage(kOVStatusNotRunning));
    }
    if (handshake->feed == nullptr)
        throw RouteError(openFailureMessage(handshake->status));
    return start(handshake->feed, fadeIn);
}

void OwnedInputProducer::reopen(const AudioDevice& device, Completion completion)
{
    const std::uint32_t id = device.id;
    ipc().async([id, completion = std::move(completion)] {
        std::int32_t status = OV_OWNED_STATUS_NOT_AVAILABLE;
        ov_owned* feed = ov_owned_create(id, &status);
        if (feed == nullptr) {
            completion(RouteError(openFailureMessage(status)));
            return;
        }
        completion(std::shared_ptr<PrivateInputFeeding>(start(feed, true)));
    });
}

OwnedInputProducer::~OwnedInputProducer()
{
    if (timer_)
        timer_->cancel();
    // The close request may block inside the driver, so it is written on
    // the producer queue, never on the thread that let go of the producer.
    ov_owned* feed = feed_;
    ipc().async([feed] { ov_owned_destroy(feed); });
}

bool OwnedInputProducer::offer(std::span<const float> frame)
{
    if (frame.size() != OV_OWNED_FRAME_SAMPLES)
        return false;
    // Only a settled gain of 1 passes the caller's frame as it is; a settled
    // gain of 0 after fadeOut() must keep sending silence.
    if (transitionGain_ == targetGain_ && targetGain_ == 1.0f)
        return ov_owned_offer(feed_, frame.data(), OV_OWNED_FRAME_SAMPLES);
    // The gain moves on the grid of 1/960 steps, counted in whole steps, so
    // that float rounding never accumulates over the 960 samples of a fade:
    // it lands exactly on 1 or 0 at the fade's 960th sample.
    constexpr float steps = float(fadeSamples);
    const long goal = std::lround(targetGain_ * steps);
    long position = std::lround(transitionGain_ * steps);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        position += (goal > position) - (goal < position);
        transitionGain_ = float(position) / steps;
        scratch_[i] = frame[i] * transitionGain_;
    }
    return ov_owned_offer(feed_, scratch_.data(), OV_OWNED_FRAME_SAMPLES);
}

void OwnedInputProducer::stop()
{
    ov_owned_stop(feed_);
    ipc().async([self = shared_from_this()] {
        if (self->timer_) {
            self->timer_->cancel();
            self->timer_.reset();
        }
        ov_owned_close(self->feed_);
    });
}

EventFields OwnedInputProducer::failureDetails() const
{
    const ov_owned_diagnostics_record d = ov_owned_diagnostics(feed_);
    return {
        {"failureKind", decimal(std::int64_t(d.failure_kind))},
        {"failureSequence", decimal(d.failure_sequence)},
        {"inFlightSetterMS", milliseconds(d.in_flight_ns)},
        {"failureSetterMS", milliseconds(d.failure_setter_ns)},
        {"lastSuccessToSetterMS", milliseconds(d.last_success_to_setter_ns)},
        {"failureBadSamples", decimal(std::uint64_t(d.failure_bad_samples))},
        {"failurePacketPeak", describeFloat(d.failure_packet_peak)},
        {"queueFullCount", decimal(d.queue_full_count)},
        {"setterFailures", decimal(d.setter_failures)},
        {"setterStatus", decimal(std::int64_t(d.setter_status))},
        {"maxSetterMS", milliseconds(d.max_setter_ns)},
        {"maxDrainGapMS", milliseconds(d.max_drain_gap_ns)},
    };
}

ov_owned_stats_record OwnedInputProducer::stats() const { return ov_owned_stats(feed_); }

void OwnedInputProducer::fadeOut() { targetGain_ = 0.0f; }

} // namespace ov
