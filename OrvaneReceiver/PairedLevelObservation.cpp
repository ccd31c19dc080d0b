/*
 * Captures a physical microphone and the private microphone side by side and reports the levels of
 * both as JSON lines. Each input drains its own bridge, checks block times against the ones
 * before, and feeds every sample to two sets of counts: one emptied after each periodic line, one
 * kept for the final line. Devices are checked before their bridge is opened, and both bridges are
 * open before either starts. Everything runs on the calling thread, which alternates between the
 * two inputs and a short pause.
 */
#include "PairedLevelObservation.h"

#include "BridgeHandles.h"
#include "Clocks.h"
#include "CurrentAudioSystem.h"
#include "JsonText.h"
#include "NumberFormat.h"
#include "ReceiverOptions.h"
#include "VerificationError.h"
#include "ov_owned.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace ov::PairedLevelObservation {

namespace {

constexpr double kLineInterval = 0.1;
constexpr auto kPause = std::chrono::milliseconds(2);
constexpr std::uint32_t kReadSamples = 8192;
// Reads per drain: 8 x 8192 samples empty the 0.25 s capture ring of any
// rate long before it fills.
constexpr int kReadsPerDrain = 8;
// About -0.18 dBFS, so a sample counts just before it reaches full scale.
constexpr double kNearRail = 0.98;

constexpr const char* kScope
    = "Independent physical and virtual input clients; levels/timestamp continuity only, not speaker "
      "identification, waveform match, internal DSP reference, or Tallyvox recognition proof";

// Level, silence and rail counts of one input over a stretch of time.
struct Metrics {
    // Includes the non-finite samples, so it equals `nonzero` plus `invalid` plus the exact zeros.
    std::int64_t samples = 0;
    std::int64_t nonzero = 0;
    std::int64_t invalid = 0;
    std::int64_t nearRail = 0;
    // The run still open at the latest sample; `longestZeroRun` keeps the maximum.
    std::int64_t zeroRun = 0;
    std::int64_t longestZeroRun = 0;
    double power = 0;
    double peak = 0;
    double first = 0; // host time of the first sample
    double end = 0; // host time just after the last sample

    void add(float x, double t, double rate)
    {
        if (samples == 0)
            first = t;
        ++samples;
        // One sample period past the last sample: 480 samples at 48 kHz from 10.000 s end at
        // 10.010 s.
        end = t + 1 / rate;
        // Leaves before the sums, since a single NaN would turn `power` into NaN for the rest of
        // the stretch.
        if (!std::isfinite(x)) {
            ++invalid; // neither counts in nor breaks a zero run
            return;
        }
        const double v = x;
        power += v * v;
        peak = std::max(peak, std::abs(v));
        // Exact comparison: negative zero counts as silence, while the faintest noise ends the
        // run.
        if (x == 0) {
            ++zeroRun;
            longestZeroRun = std::max(longestZeroRun, zeroRun);
        } else {
            ++nonzero;
            zeroRun = 0;
        }
        if (std::abs(v) >= kNearRail)
            ++nearRail;
    }

    nlohmann::json json() const
    {
        return {
            { "samples", samples },
            { "nonzeroSamples", nonzero },
            { "invalidSamples", invalid },
            { "nearRailSamples", nearRail },
            { "peak", peak },
            { "rmsDBFS", 10 * std::log10(std::max(power / double(std::max<std::int64_t>(samples, 1)), 1e-16)) },
            { "longestExactZeroRunSamples", longestZeroRun },
            { "firstHostTime", first },
            { "endHostTime", end },
        };
    }
};

// One capture client of the pair; its bridge lives as long as it does.
class Input {
public:
    explicit Input(AudioObjectID device)
    {
        std::int32_t status = 0;
        bridge_.reset(ov_bridge_create(device, 0, &status));
        if (!bridge_)
            throw VerificationError("Diagnostic input open failed: " + decimal(status));
        // Checked once here because the sample times and the gap tolerance divide by it.
        rate_ = ov_bridge_input_rate(bridge_.get());
        // Any positive rate: the physical microphone need not run at 48 kHz.
        if (!std::isfinite(rate_) || rate_ <= 0)
            throw VerificationError("Invalid diagnostic input rate");
    }

    void start()
    {
        const std::int32_t status = ov_bridge_start(bridge_.get());
        if (status != 0)
            throw VerificationError("Diagnostic input start failed: " + decimal(status));
    }

    void stop() { ov_bridge_stop(bridge_.get()); }

    void drain()
    {
        // Stops at the first empty read. The bound keeps an input that goes on delivering from
        // holding up the other one, which shares this thread.
        for (int read = 0; read < kReadsPerDrain; ++read) {
            double first = 0;
            const std::uint32_t n = ov_bridge_read_timed(bridge_.get(), scratch_.data(), kReadSamples, &first);
            if (n == 0)
                return;
            if (std::isfinite(first) && first > 0) {
                if (expectedTime_) {
                    const double d = first - *expectedTime_;
                    // Two sample periods of tolerance, about 42 µs at 48 kHz, absorb rounding in
                    // the host times. A block 1 ms late is a gap of 0.001 s, one 1 ms early an
                    // overlap of the same size.
                    if (d > 2 / rate_) {
                        ++gaps_;
                        maxGap_ = std::max(maxGap_, d);
                    } else if (d < -2 / rate_) {
                        ++overlaps_;
                        maxOverlap_ = std::max(maxOverlap_, -d);
                    }
                }
                // Restarts from this block's own time, not from the old expectation, so one jump
                // is counted once and not again for each later block.
                expectedTime_ = first + double(n) / rate_;
            } else {
                // The next valid block is still judged against the old
                // expectation.
                ++invalidTimes_;
            }
            for (std::uint32_t j = 0; j < n; ++j) {
                const double t = first + double(j) / rate_;
                interval.add(scratch_[j], t, rate_);
                total.add(scratch_[j], t, rate_);
            }
        }
    }

    nlohmann::json health() const
    {
        const ov_bridge_stats_record stats = ov_bridge_stats(bridge_.get());
        return {
            { "rate", rate_ },
            { "callbackSamples", stats.captured },
            { "ringDropped", stats.input_dropped },
            { "callbackError", stats.callback_status },
            { "invalidTimestampBlocks", invalidTimes_ },
            { "timestampGaps", gaps_ },
            { "maxTimestampGapMS", maxGap_ * 1000 },
            { "timestampOverlaps", overlaps_ },
            { "maxTimestampOverlapMS", maxOverlap_ * 1000 },
        };
    }

    // Emptied by run() after each periodic line, which also cuts a zero run in progress; `total`
    // carries such a run across lines.
    Metrics interval;
    Metrics total;

private:
    BridgeHandle bridge_;
    double rate_ = 0;
    std::array<float, kReadSamples> scratch_ {};
    // Empty until the first block with a valid time, which therefore cannot count as a gap or
    // overlap.
    std::optional<double> expectedTime_;
    std::int64_t invalidTimes_ = 0;
    std::int64_t gaps_ = 0;
    std::int64_t overlaps_ = 0;
    double maxGap_ = 0;
    double maxOverlap_ = 0;
};

// The device of `uid` when it passes the rule of its side: the physical
// reference must be a built-in or USB input, the received side the ready
// private microphone; both need an input stream.
AudioObjectID resolve(AudioSystem& system, const std::string& uid, bool physical)
{
    std::vector<AudioObjectID> devices;
    AudioObjectID device = kAudioObjectUnknown;
    // A failed list read leaves the device unknown and ends in the same error as a UID that is not
    // there. A candidate whose UID cannot be read is passed over.
    if (system.readObjectList(kAudioSystemObjectID, { AudioSelector::devices }, devices) == kOVStatusNoError) {
        for (const AudioObjectID candidate : devices) {
            std::string candidateUID;
            if (system.readString(candidate, { AudioSelector::deviceUID }, candidateUID) == kOVStatusNoError
                && candidateUID == uid) {
                device = candidate;
                break;
            }
        }
    }
    if (device == kAudioObjectUnknown)
        throw VerificationError("Diagnostic device unavailable: " + uid);

    std::uint32_t transport = 0;
    if (system.readUInt32(device, { AudioSelector::transportType }, transport) != kOVStatusNoError)
        throw VerificationError("Cannot classify diagnostic input");
    if (physical) {
        // Transport alone does not settle it: the loopback device and an owned input are refused
        // even if they report built-in or USB, so the reference cannot be the signal under
        // comparison.
        const bool physicalTransport = transport == AudioTransport::builtIn || transport == AudioTransport::usb;
        if (!physicalTransport || uid == ReceiverOptions::loopbackUID || ov_owned_input_available(device))
            throw VerificationError("Reference must be a physical built-in/USB input");
    } else if (transport != AudioTransport::virtualDevice || !ov_owned_input_available(device)) {
        throw VerificationError("Receiver must be Orvane Mic");
    }

    // The size of the stream list is enough: zero bytes in the input scope means no input stream.
    std::uint32_t streamsSize = 0;
    if (system.readDataSize(device, { AudioSelector::streams, AudioScope::input }, streamsSize) != kOVStatusNoError
        || streamsSize == 0)
        throw VerificationError("Device has no input stream");
    return device;
}

void printLine(ReceiverLines& lines, const char* tag, const nlohmann::json& object)
{
    lines.print(std::string(tag) + " " + jsonText(object));
}

} // namespace

void run(const std::string& uid, double seconds, const MicrophonePermission& permission, ReceiverLines& lines)
{
    // Comes before any device is opened, and only reads the status, so this run asks the user for
    // nothing.
    if (permission.status() != MicrophoneAuthorization::authorized)
        throw VerificationError("Receiver permission is required; no prompt was requested by paired diagnostics");
    const std::shared_ptr<AudioSystem> system = currentAudioSystem();
    if (!system)
        throw VerificationError("Diagnostic device unavailable: " + uid);

    // Both are resolved and opened before either starts, so a missing second device fails the run
    // before any capture begins.
    Input raw(resolve(*system, uid, true));
    Input received(resolve(*system, ReceiverOptions::privateMicrophoneUID, false));
    raw.start();
    received.start();

    // The adjusted duration, not the requested `seconds`, drives the loop and appears in the ready
    // line.
    const double duration = ReceiverOptions::pairedSeconds(seconds);
    const double start = ov_host_seconds();
    lines.print("PAIRED_READY " + describe(start) + " physicalUID=" + uid + " seconds=" + describe(duration));

    double lastLine = start;
    while (ov_host_seconds() - start < duration && !lines.finished()) {
        raw.drain();
        received.drain();
        const double now = ov_host_seconds();
        // The next interval counts from `now`, so lines come slightly more than 0.1 s apart and
        // drift instead of catching up.
        if (now - lastLine >= kLineInterval) {
            const nlohmann::json line = {
                { "elapsed", now - start },
                { "hostTime", now },
                { "utc", isoDate(wallSeconds()) },
                { "raw", raw.interval.json() },
                { "received", received.interval.json() },
            };
            // A line that cannot be written is lost; the run goes on.
            try {
                printLine(lines, "PAIRED", line);
            } catch (const VerificationError&) {
            }
            // Also done after a lost line, so the next one covers its own stretch and not two.
            raw.interval = {};
            received.interval = {};
            lastLine = now;
        }
        std::this_thread::sleep_for(kPause);
    }
    // Picks up what arrived during the last pause, before the totals are turned into JSON.
    raw.drain();
    received.drain();

    const nlohmann::json end = {
        { "seconds", ov_host_seconds() - start },
        { "physicalUID", uid },
        { "raw", raw.total.json() },
        { "received", received.total.json() },
        { "rawHealth", raw.health() },
        { "receivedHealth", received.health() },
        { "scope", kScope },
    };
    // Unlike a PAIRED line, the final line is the run's result: one that
    // cannot be written fails the run instead of ending it silently.
    lines.finish("PAIRED_END " + jsonText(end));
    // Stopped after the final line, so both health readings were taken while the bridges had not
    // yet been stopped.
    raw.stop();
    received.stop();
}

} // namespace ov::PairedLevelObservation
