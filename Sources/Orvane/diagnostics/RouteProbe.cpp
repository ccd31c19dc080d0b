/*
 * Implements both ends of the route probe, which run as two processes. After the permission and
 * device checks, send starts a copy of the program as the receiver, waits for its READY line,
 * plays the tone and then reads the receiver's report from a pipe. receive measures the silence
 * before the tone, then the tone itself, and prints a verdict that ends with its detection time.
 * The sender subtracts its own start time from that, so uptimeSeconds must have the same zero in
 * both processes. The time constants depend on each other and have to be changed together.
 */
#include "RouteProbe.h"

#include "AudioDevices.h"
#include "BridgeHandles.h"
#include "Clocks.h"
#include "LineReader.h"
#include "LineWriter.h"
#include "NumberFormat.h"
#include "RouteError.h"
#include "Subprocess.h"
#include "Utf8Text.h"
#include "ov_bridge.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace ov::RouteProbe {

namespace {

constexpr double toneHz = 997;
// An undisturbed sine of this amplitude has an RMS of 0.085, inside the 0.03 to 0.12 that the
// receiver accepts.
constexpr float toneAmplitude = 0.12f;
// Counts from just before READY. The sender's pause and tone take 5.25 s together, which leaves
// 0.75 s for opening the sending side and for latency.
constexpr double receiveSeconds = 6.0;
constexpr double baselineSeconds = 0.5;
constexpr double pauseSeconds = 0.75; // covers the receiver's baseline
constexpr double sendSeconds = 4.5;
constexpr double queuedSeconds = 0.04; // keep 40 ms queued for render
// An idle loopback (a suspended null sink's monitor) gives its first frames
// only at the sink's next wake-up, up to 2 s late; without them the
// baseline would be measured on nothing.
constexpr double firstFramesSeconds = 3.0;
constexpr std::size_t readSamples = 8192;
constexpr std::size_t blockSamples = 2048;
// Above this a sample counts as the tone having arrived.
constexpr float detectionLevel = 0.03f;
// The receiver's first line is ours, but bounded all the same.
constexpr std::size_t lineLimit = 200000;

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Needs an exact UID match and a device that can route. A device that is present but unsuitable
// gives the same empty result as one that is absent.
std::optional<AudioDevice> qualifyingDevice(const std::string& uid, const Environment& environment)
{
    const std::vector<AudioDevice> devices = environment.devices ? environment.devices() : AudioDevices::list();
    for (const AudioDevice& device : devices)
        if (device.uid == uid && device.canRoute())
            return device;
    return std::nullopt;
}

// Opens the device for input only, passing 0 as the output device, and returns 0 only if every
// condition of the verdict holds.
std::int32_t receive(const AudioDevice& device)
{
    std::int32_t status = 0;
    BridgeHandle bridge(ov_bridge_create(device.id, 0, &status));
    if (!bridge)
        throw RouteError("Receiver open failed (" + decimal(status) + ")");
    if (ov_bridge_start(bridge.get()) != 0)
        throw RouteError("Receiver start failed");

    const double rate = ov_bridge_input_rate(bridge.get());
    const double waitStarted = uptimeSeconds();
    // Gives up waiting after the limit and goes on; the verdict still requires baseline samples,
    // so a device that stays silent cannot pass.
    while (ov_bridge_stats(bridge.get()).captured == 0 && uptimeSeconds() - waitStarted < firstFramesSeconds)
        pause(0.002);

    const double t0 = uptimeSeconds();
    std::vector<float> buffer(readSamples);
    // The sender takes this line as its signal to go on and checks the start of the first line it
    // gets, so nothing may be printed before it.
    writeStdoutLine("READY receiver pid=" + decimal(std::int64_t(::getpid())));

    std::uint64_t captured = 0;
    double baselineSum = 0;
    std::uint64_t baselineCount = 0;
    double detected = 0;
    std::uint64_t m = 0;
    double toneSum = 0;
    double sine = 0;
    double cosine = 0;
    std::uint64_t blocks = 0;
    double coherentSum = 0;
    float peak = 0;
    // Phase advance per sample; at 48,000 Hz about 0.1305 radians.
    const double step = 2 * std::numbers::pi * toneHz / rate;
    while (uptimeSeconds() - t0 < receiveSeconds) {
        const std::uint32_t got = ov_bridge_read(bridge.get(), buffer.data(), std::uint32_t(buffer.size()));
        if (got == 0) {
            pause(0.002);
            continue;
        }
        captured += got;
        for (std::uint32_t i = 0; i < got; ++i) {
            const double x = buffer[i];
            // This is the time at which a sample is read, not when it was captured, so the
            // detection time includes buffering and the polling pause.
            const double now = uptimeSeconds();
            if (now < t0 + baselineSeconds) {
                baselineSum += x * x;
                ++baselineCount;
            }
            // Zero stands for not detected yet. The sample that crosses the level is already
            // counted as part of the tone below.
            if (detected == 0 && std::fabs(buffer[i]) > detectionLevel)
                detected = now;
            if (detected == 0)
                continue;
            // The phase starts at the first detected sample, not where the sender's sine began.
            // Correlating with both sine and cosine makes that unknown offset irrelevant.
            const double phase = double(m) * step;
            toneSum += x * x;
            sine += x * std::sin(phase);
            cosine += x * std::cos(phase);
            peak = std::max(peak, std::fabs(buffer[i]));
            if (++m % blockSamples == 0) {
                // For a tone of amplitude A the two sums have the length A times 2048 / 2, so this
                // gives A back: 0.12 yields 122.88, and 2 * 122.88 / 2048 = 0.12. Noise and other
                // frequencies largely cancel out.
                coherentSum += 2 * std::hypot(sine, cosine) / double(blockSamples);
                ++blocks;
                // Starting again for each block limits the damage of a gap to the block it falls
                // in, as a later block only sees a different constant phase. An incomplete last
                // block is left out.
                sine = 0;
                cosine = 0;
            }
        }
    }
    const ov_bridge_stats_record stats = ov_bridge_stats(bridge.get());
    // Keeps the averages at 0 instead of NaN when nothing was counted.
    auto atLeastOne = [](std::uint64_t n) { return double(n == 0 ? 1 : n); };
    const double toneRMS = std::sqrt(toneSum / atLeastOne(m));
    const double coherent = coherentSum / atLeastOne(blocks);
    const double baselineRMS = std::sqrt(baselineSum / atLeastOne(baselineCount));
    // Requires a quiet baseline, no dropped input, no callback error and more than 2 s of samples
    // since detection. Whatever arrives after the tone has ended counts too and lowers both
    // averages, so their limits lie well below the ideal 0.085 and 0.12.
    const bool passed = baselineCount > 0 && baselineRMS < 0.005 && stats.input_dropped == 0
        && stats.callback_status == 0 && peak <= 0.891f && coherent > 0.05 && double(m) > 2 * rate
        && toneRMS > 0.03 && toneRMS < 0.12;
    // The detection time must stay the last item, because the sender parses everything after its
    // key as one number.
    writeStdoutLine(std::string(passed ? "PASS" : "FAIL") + " receiver: captured=" + decimal(captured)
                    + " toneSamples=" + decimal(m) + " RMS=" + fixed(toneRMS, 5) + " coherent997HzAmplitude="
                    + fixed(coherent, 5) + " baselineRMS=" + fixed(baselineRMS, 5) + " peak=" + fixed(peak, 5)
                    + " detectionUptime=" + fixed(detected, 6));
    return passed ? 0 : 1;
}

// The receiver's detection time, from the text after its last
// "detectionUptime=".
std::optional<double> detectionUptime(const std::string& output)
{
    const std::string key = "detectionUptime=";
    const auto at = output.rfind(key);
    if (at == std::string::npos)
        return std::nullopt;
    std::string rest = output.substr(at + key.size());
    const auto first = rest.find_first_not_of(" \t\r\n");
    const auto last = rest.find_last_not_of(" \t\r\n");
    rest = first == std::string::npos ? std::string() : rest.substr(first, last - first + 1);
    double value = 0;
    // Text that is not a number counts as no detection time. A receiver that heard nothing prints
    // 0.000000, which does parse and is turned down by the sender's comparison with its start
    // time.
    if (!parseDouble(rest, value))
        return std::nullopt;
    return value;
}

// Starts the receiver before opening its own side of the device, so that the baseline is taken
// before this process plays anything.
std::int32_t send(const AudioDevice& device, const Environment& environment)
{
    std::vector<std::string> arguments{"--probe-receiver", device.uid};
    arguments.insert(arguments.end(), environment.audioSystemArguments.begin(),
                     environment.audioSystemArguments.end());
    // The write end is moved on to the child. The pipe only reaches its end once every copy of
    // that end is closed, and the reading further down waits for that.
    Pipe output = Pipe::make();
    // Standard input and error stay shared; a failure below ends the child
    // (SIGTERM) and reaps it on the way out.
    Subprocess child = Subprocess::start(environment.program, arguments, Subprocess::Streams{{}, std::move(output.write), {}});

    LineReader reader(output.read.get(), lineLimit);
    const std::optional<std::string> line = reader.next();
    // If the output ends or exceeds the limit before a line is complete, the partial text is
    // examined instead. It can still count as ready if it begins with READY.
    std::string first = replacingInvalidUtf8(line ? *line : reader.unfinished());
    if (first.rfind("READY", 0) != 0)
        throw RouteError("Receiver did not become ready");
    if (line)
        first += '\n';
    writeAll(STDOUT_FILENO, first);
    // The receiver's baseline lasts 0.5 s from just before READY, so the tone starts at least 0.25
    // s after it.
    pause(pauseSeconds);

    std::int32_t status = 0;
    BridgeHandle bridge(ov_bridge_create(0, device.id, &status));
    if (!bridge)
        throw RouteError("Sender open failed (" + decimal(status) + ")");
    if (ov_bridge_start(bridge.get()) != 0)
        throw RouteError("Sender start failed");

    const double rate = ov_bridge_output_rate(bridge.get());
    // Chunks of 10 ms: 480 samples at 48,000 Hz, 441 at 44,100 Hz.
    const auto chunkSamples = static_cast<std::size_t>(rate / 100);
    std::vector<float> chunk(chunkSamples);
    const double step = 2 * std::numbers::pi * toneHz / rate;
    const double t0 = uptimeSeconds();
    std::uint64_t written = 0;
    while (uptimeSeconds() - t0 < sendSeconds) {
        const ov_bridge_stats_record stats = ov_bridge_stats(bridge.get());
        if (stats.callback_status != 0)
            throw RouteError("Sender callback error " + decimal(stats.callback_status));
        // At 48,000 Hz it waits while 1920 or more samples are queued. A further chunk of 480 then
        // keeps the queue below 2400, which bounds the delay the probe adds.
        if (double(stats.output_queued) >= rate * queuedSeconds) {
            pause(0.002);
            continue;
        }
        // The phase follows the total number of samples written, so the sine continues smoothly
        // from chunk to chunk.
        for (std::size_t i = 0; i < chunkSamples; ++i)
            chunk[i] = toneAmplitude * float(std::sin(double(written + i) * step));
        // A partial write would leave a hole in the tone and spoil the receiver's measurement, so
        // it ends the probe.
        if (ov_bridge_write(bridge.get(), chunk.data(), std::uint32_t(chunkSamples)) != chunkSamples)
            throw RouteError("Sender ring overrun");
        written += chunkSamples;
    }
    // Taken before the queue runs dry. Nothing more is written after this, so later underruns
    // belong to the end of the tone and are counted separately.
    const ov_bridge_stats_record steady = ov_bridge_stats(bridge.get());

    // Returns only when the receiver has closed its output. Reading before waiting for the exit
    // keeps the receiver from blocking on a full pipe.
    const std::string rest = readToEnd(output.read.get());
    writeAll(STDOUT_FILENO, rest);
    // A time at or before the start of sending cannot be this tone, and the 0 of a receiver that
    // heard nothing is dropped the same way.
    if (const auto detected = detectionUptime(first + rest); detected && *detected > t0)
        writeStdoutLine("MEASURED injection→independent receiver detection: " + fixed((*detected - t0) * 1000, 1)
                        + " ms (includes render buffering and 2 ms polling; excludes microphone/RNNoise)");

    const int exit = child.wait();
    const ov_bridge_stats_record drained = ov_bridge_stats(bridge.get());
    writeStdoutLine("Sender rendered " + decimal(drained.rendered) + " samples; steady underruns="
                    + decimal(steady.underruns) + ", dropped=" + decimal(steady.output_dropped)
                    + "; tail-drain underruns=" + decimal(drained.underruns - steady.underruns)
                    + ". This probe bypasses microphone DSP and does not verify Discord/Tallyvox.");
    bridge.reset();
    // Fails on the receiver's verdict or on underruns and drops during steady sending; underruns
    // of the tail are only reported.
    return exit != 0 || steady.underruns != 0 || steady.output_dropped != 0 ? 1 : 0;
}

} // namespace

// Checks the permission first and the device second, so a refusal at either point comes before a
// bridge is opened or a receiver started. An empty function in the environment selects the real
// system.
std::int32_t run(const std::string& uid, bool receiver, const Environment& environment)
{
    try {
        const MicrophoneAuthorization authorization = environment.authorization
            ? environment.authorization()
            : SoundServerMicrophonePermission().status();
        if (authorization != MicrophoneAuthorization::authorized)
            throw RouteError("First grant microphone permission through Start in the Orvane app. This command never "
                             "prompts or changes privacy settings.");
        const std::optional<AudioDevice> device = qualifyingDevice(uid, environment);
        if (!device)
            throw RouteError("Selected UID is not an available virtual duplex route. No device opened.");
        return receiver ? receive(*device) : send(*device, environment);
    } catch (const RouteError& error) {
        writeStderrLine("FAIL route probe: " + error.message());
    } catch (const std::system_error& error) {
        writeStderrLine(std::string("FAIL route probe: ") + error.what());
    }
    return 1;
}

} // namespace ov::RouteProbe
