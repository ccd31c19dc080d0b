// Listen Live: a second, output-only bridge on the chosen headphones that
// plays every delivered 48 kHz block at the headphones' rate with a 30 ms
// volume ramp. It runs only beside a running route; every route teardown
// closes it. The main thread may silence it at once under the monitor lock.

#include "AudioWorker.h"

#include "MonitoringPolicy.h"
#include "MonoConverter.h"
#include "NumberFormat.h"
#include "ov_bridge.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ov {

namespace {

constexpr double engineRate = 48000.0;

constexpr const char* refusedMessage = "Choose headphones and start processing before listening.";
constexpr const char* unresponsiveMessage =
    "Headphones stopped responding. Listening is off; reconnect and enable it again.";

} // namespace

void AudioWorker::setMonitoring(const std::optional<AudioDevice>& device, bool confirmedHeadphones,
                                MessageCompletion completion)
{
    post([device, confirmedHeadphones, completion = std::move(completion)](AudioWorker& self) {
        self.stopMonitorOnQueue();
        std::optional<std::string> message;
        if (device) {
            message = self.openMonitor(*device, confirmedHeadphones);
            if (message) {
                self.stopMonitorOnQueue();
                self.snapshot_.monitorError = message;
            } else {
                self.snapshot_.monitorError.reset();
            }
        }
        if (completion) {
            self.onMain([completion, message = std::move(message)] { completion(message); });
        }
    });
}

std::optional<std::string> AudioWorker::openMonitor(const AudioDevice& device, bool confirmedHeadphones)
{
    const MonitorEligibility eligibility = MonitoringPolicy::classify(device);
    if (!bridge_ || eligibility == MonitorEligibility::notAllowed ||
        (eligibility == MonitorEligibility::needsConfirmation && !confirmedHeadphones)) {
        return std::string(refusedMessage);
    }

    std::int32_t status = 0;
    BridgeHandle headphones(ov_bridge_create(0, device.id, &status));
    if (!headphones) {
        return "Headphones could not open (Core Audio " + decimal(status) + "). Other-app audio is unchanged.";
    }
    ov_bridge* const opened = headphones.get();
    {
        const std::lock_guard lock(monitorHandleLock_);
        monitorBridge_ = std::move(headphones);
    }

    try {
        monitorConverter_ = std::make_unique<MonoConverter>(engineRate, ov_bridge_output_rate(opened));
    } catch (const RouteError& error) {
        return error.message();
    }

    // Starts silent: the owner sets the volume once it hears of the start,
    // and the ramp brings it up over 30 ms.
    monitorVolume_ = 0;
    monitorGain_.gain = 0;
    lastMonitorSamples_ = 0;
    monitorActivity_ = now();

    if (const std::int32_t started = ov_bridge_start(opened); started != 0) {
        return "Headphones could not start (Core Audio " + decimal(started) + ").";
    }
    return std::nullopt;
}

void AudioWorker::muteMonitor()
{
    // The mute is an atomic flag inside the bridge, safe while its render
    // callback runs; the lock only keeps the queue from destroying the
    // bridge meanwhile.
    const std::lock_guard lock(monitorHandleLock_);
    if (monitorBridge_) {
        ov_bridge_mute_output(monitorBridge_.get());
    }
}

void AudioWorker::setMonitorVolume(float volume)
{
    const float target = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    post([target](AudioWorker& self) { self.monitorVolume_ = target; });
}

void AudioWorker::stopMonitorOnQueue()
{
    // Taken out under the lock, destroyed outside it: destroying stops the
    // stream and waits out its callback, which the main thread's mute
    // should not have to wait for.
    BridgeHandle taken;
    {
        const std::lock_guard lock(monitorHandleLock_);
        taken = std::move(monitorBridge_);
    }
    taken.reset();
    monitorConverter_.reset();
    monitorVolume_ = 0;
    monitorGain_.gain = 0;
    snapshot_.monitoring = false;
    snapshot_.monitorUnderruns = 0;
    snapshot_.monitorDrops = 0;
}

void AudioWorker::monitor(std::span<const float> block)
{
    // Only the queue replaces the handle, so it is used here without the lock.
    if (!monitorBridge_ || !monitorConverter_) {
        return;
    }
    const float step = MonitoringRamp::step(ov_bridge_output_rate(monitorBridge_.get()));
    const auto failed = monitorConverter_->convert(block, [this, step](std::span<const float> chunk) {
        if (chunk.size() > monitorScratch_.size()) {
            return;
        }
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            monitorScratch_[i] = chunk[i] * monitorGain_.advance(monitorVolume_, step);
        }
        ov_bridge_write(monitorBridge_.get(), monitorScratch_.data(), static_cast<std::uint32_t>(chunk.size()));
    });
    if (failed) {
        // The route itself continues.
        stopMonitorOnQueue();
        snapshot_.monitorError = "Headphone conversion stopped: " + failed->message();
    }
}

void AudioWorker::checkMonitorHealth(double at)
{
    if (!monitorBridge_) {
        return;
    }
    const auto stats = ov_bridge_stats(monitorBridge_.get());
    if (stats.rendered != lastMonitorSamples_) {
        lastMonitorSamples_ = stats.rendered;
        monitorActivity_ = at;
    }
    if (stats.callback_status != 0 || at - monitorActivity_ > stallSeconds) {
        stopMonitorOnQueue();
        snapshot_.monitorError = unresponsiveMessage;
        return;
    }
    snapshot_.monitoring = stats.rendered != 0;
    snapshot_.monitorUnderruns = stats.underruns;
    snapshot_.monitorDrops = stats.output_dropped;
}

} // namespace ov
