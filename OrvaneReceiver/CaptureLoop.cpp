/*
 * Drains a capture bridge into one result until the duration has passed or the lines have
 * finished. Each non-empty read is handed to the continuity check with its first host time, and
 * its samples go to two level accumulators, one for the whole run and one emptied at every
 * interval. The loop does not start the bridge, but it does stop it on a normal end.
 */
#include "CaptureLoop.h"

#include "JsonText.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

namespace ov {

namespace {

constexpr std::uint32_t kReadSamples = 8192;
// The bridge keeps 0.25 s and trims a backlog above 80 ms: a 2 ms pause
// when nothing waits keeps well within that.
constexpr auto kIdlePause = std::chrono::milliseconds(2);
constexpr double kObserveInterval = 1.0;

} // namespace

CaptureResult runCaptureLoop(ov_bridge* bridge, const CaptureLoopSettings& settings, ReceiverLines& lines)
{
    CaptureResult result;
    LevelAccumulator window;
    std::array<float, kReadSamples> scratch {};
    double lastEmission = settings.start;
    double previousPoll = settings.start;
    const double rate = ov_bridge_input_rate(bridge);

    while (ov_host_seconds() - settings.start < settings.duration && !lines.finished()) {
        const double poll = ov_host_seconds();
        // Measured from loop top to loop top, so the idle pause, sample handling and printing all
        // count. The first gap starts at settings.start.
        result.largestPollGap = std::max(result.largestPollGap, poll - previousPoll);
        previousPoll = poll;

        double first = 0;
        const std::uint32_t n = ov_bridge_read_timed(bridge, scratch.data(), kReadSamples, &first);
        if (n == 0) {
            std::this_thread::sleep_for(kIdlePause);
            continue;
        }
        if (first == 0)
            ++result.invalidTimestampBlocks;
        result.continuity.observe(first, long(n), rate);
        if (settings.keepBlocks)
            result.received.push_back({ TimedAudioBlock::received, first, { scratch.begin(), scratch.begin() + n } });
        for (std::uint32_t i = 0; i < n; ++i) {
            const float x = scratch[i];
            // Negated on purpose: NaN fails every comparison, so `abs(x) > kCeiling` would let it
            // through.
            if (!(std::abs(x) <= kCeiling))
                ++result.ceilingViolations;
            window.add(x);
            result.level.add(x);
        }
        result.receivedSamples += n;

        const double now = ov_host_seconds();
        // Reached only after a non-empty read, so a silent bridge prints nothing. The interval
        // restarts at `now`: a line at 1.003 s makes the next due from 2.003 s.
        if (now - lastEmission >= kObserveInterval) {
            if (settings.observe) {
                const ov_bridge_stats_record stats = ov_bridge_stats(bridge);
                const nlohmann::json line = {
                    { "elapsed", now - settings.start },
                    { "level", window.json() },
                    { "receiverDropped", stats.input_dropped },
                    { "receiverLatencyTrims", stats.trims },
                    { "maxReceiverPollGapMS", result.largestPollGap * 1000 },
                };
                lines.print("OBSERVE " + jsonText(line));
            }
            // Emptied even when no line was printed, so the window stays about one interval long.
            window = {};
            lastEmission = now;
        }
    }

    const ov_bridge_stats_record stats = ov_bridge_stats(bridge);
    result.callbackSamples = stats.captured;
    result.ringDropped = stats.input_dropped;
    result.latencyTrims = stats.trims;
    result.callbackStatus = stats.callback_status;
    ov_bridge_stop(bridge);
    return result;
}

} // namespace ov
