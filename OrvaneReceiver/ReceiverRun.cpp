#include "ReceiverRun.h"

#include "BridgeHandles.h"
#include "CaptureLoop.h"
#include "CommandLine.h"
#include "CurrentAudioSystem.h"
#include "JsonText.h"
#include "NumberFormat.h"
#include "PairedLevelObservation.h"
#include "ReceiverOptions.h"
#include "ReferenceStore.h"
#include "RunDeadline.h"
#include "VerificationError.h"
#include "VerificationReport.h"
#include "WaveformAnalysis.h"
#include "ov_owned.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace ov {

namespace {

using namespace std::chrono_literals;

constexpr const char* kPassLine
    = "PASS known-delay waveform matching, amplitude scaling and silent-receiver rejection";
constexpr const char* kPermissionLine
    = "PERMISSION Orvane Receiver needs microphone access to read the selected virtual input only.";
constexpr const char* kNoVirtualInput
    = "Selected virtual input is unavailable or incompatible; no physical input/output will be opened";
constexpr const char* kWrongRate = "Live waveform/timestamp test requires the selected virtual input's existing rate "
                                   "to be 48 kHz; no rate was changed";
constexpr double kRequiredRate = 48000.0;

// An idle null sink's monitor delivers its first frames only at the sink's
// next wake-up, up to 2 s after the stream started: READY waits for them,
// at most 3 s, so that the capture covers what the application sends after
// the line.
constexpr double kFirstFramesWait = 3.0;
// How long the run waits for the end of the reference after CAPTURED,
// looking every 10 ms.
constexpr double kReferenceWait = 3.0;
constexpr auto kReferenceLook = 10ms;

// The loopback by its uid, or the private microphone, and only with a
// virtual transport; nothing otherwise.
std::optional<AudioObjectID> virtualInput(AudioSystem& system, const std::string& uid)
{
    std::vector<AudioObjectID> devices;
    if (system.readObjectList(kAudioSystemObjectID, { AudioSelector::devices }, devices) != kOVStatusNoError)
        return std::nullopt;
    for (const AudioObjectID device : devices) {
        std::string deviceUID;
        const ov_status read = system.readString(device, { AudioSelector::deviceUID }, deviceUID);
        if (read != kOVStatusNoError || deviceUID != uid)
            continue;
        std::uint32_t transport = 0;
        if (system.readUInt32(device, { AudioSelector::transportType }, transport) != kOVStatusNoError)
            transport = 0;
        if (transport == AudioTransport::virtualDevice
            && (uid == ReceiverOptions::loopbackUID || ov_owned_input_available(device)))
            return device;
    }
    return std::nullopt;
}

// Waits for the answer to a permission request; nothing when the run's
// deadline ended the run first.
std::optional<bool> requestPermission(MicrophonePermission& permission, const ReceiverLines& lines)
{
    struct Answer {
        std::mutex lock;
        std::condition_variable arrived;
        std::optional<bool> granted;
    };
    // Shared: an answer after the run gave up must find it alive.
    const auto answer = std::make_shared<Answer>();
    permission.request([answer](bool granted) {
        std::lock_guard guard(answer->lock);
        answer->granted = granted;
        answer->arrived.notify_all();
    });
    std::unique_lock guard(answer->lock);
    while (!answer->granted && !lines.finished())
        answer->arrived.wait_for(guard, 20ms);
    return answer->granted;
}

// False when the deadline ended the run before the permission was known.
bool checkPermission(MicrophonePermission* permission, ReceiverLines& lines)
{
    const MicrophoneAuthorization status
        = permission ? permission->status() : MicrophoneAuthorization::authorized;
    switch (status) {
    case MicrophoneAuthorization::authorized:
        return true;
    case MicrophoneAuthorization::notDetermined: {
        lines.print(kPermissionLine);
        const auto granted = requestPermission(*permission, lines);
        if (!granted)
            return false;
        if (!*granted)
            throw VerificationError("Receiver microphone permission denied");
        return true;
    }
    case MicrophoneAuthorization::denied:
    case MicrophoneAuthorization::restricted:
        break;
    }
    throw VerificationError("Receiver microphone permission unavailable");
}

// The started capture-only bridge on the device; the device's rate is only
// read, never set.
BridgeHandle openCapture(AudioObjectID device)
{
    std::int32_t status = 0;
    BridgeHandle bridge(ov_bridge_create(device, kAudioObjectUnknown, &status));
    if (!bridge)
        throw VerificationError("Receiver Core Audio open failed: " + decimal(status));
    if (ov_bridge_input_rate(bridge.get()) != kRequiredRate)
        throw VerificationError(kWrongRate);
    if (ov_bridge_start(bridge.get()) != 0)
        throw VerificationError("Receiver capture start failed");
    const double started = ov_host_seconds();
    while (ov_bridge_stats(bridge.get()).captured == 0 && ov_host_seconds() - started < kFirstFramesWait)
        std::this_thread::sleep_for(2ms);
    return bridge;
}

// Waits until the reference has ended or 3 s have passed since CAPTURED; a
// reader still blocked then is left behind.
void awaitReference(const ReferenceStore& store, const ReceiverLines& lines)
{
    const double t0 = ov_host_seconds();
    while (!store.ended() && ov_host_seconds() < t0 + kReferenceWait && !lines.finished())
        std::this_thread::sleep_for(kReferenceLook);
}

// The capture modes: observe or verification. Returns the exit status.
int runCapture(const ReceiverEnvironment& environment, const ReceiverOptions& options, ReceiverLines& lines)
{
    const std::shared_ptr<AudioSystem> system = currentAudioSystem();
    const auto device = system ? virtualInput(*system, options.deviceUID) : std::nullopt;
    if (!device)
        throw VerificationError(kNoVirtualInput);
    if (!checkPermission(environment.permission.get(), lines))
        return 1;

    BridgeHandle bridge = openCapture(*device);
    const bool verification = options.mode == ReceiverOptions::Mode::verification;
    const auto store = std::make_shared<ReferenceStore>();
    if (verification) {
        // Abandoned, never joined: a reader blocked on a stream that never
        // ends must not hold up the result.
        std::thread([store, fd = environment.referenceInput] { store->read(fd); }).detach();
    }

    const double start = ov_host_seconds();
    lines.print("READY " + describe(start));
    const CaptureResult capture = runCaptureLoop(
        bridge.get(), { start, options.seconds, verification, !verification }, lines);
    if (lines.finished())
        return 1;

    if (!verification) {
        lines.finish("OBSERVE_END samples=" + decimal(capture.receivedSamples)
            + " drops=" + decimal(capture.ringDropped) + " errors=" + decimal(capture.callbackStatus)
            + " invalidSamples=" + decimal(capture.ceilingViolations)
            + " timestampGaps=" + decimal(capture.continuity.gaps)
            + " timestampOverlaps=" + decimal(capture.continuity.overlaps)
            + " invalidTimes=" + decimal(capture.continuity.invalidTimestamps)
            + " largestGapMS=" + describe(capture.continuity.largestGapMS)
            + " receiverLatencyTrims=" + decimal(capture.latencyTrims)
            + " callbackSamples=" + decimal(capture.callbackSamples)
            + " maxReceiverPollGapMS=" + describe(capture.largestPollGap * 1000));
        return 0;
    }

    lines.print("CAPTURED");
    awaitReference(*store, lines);
    if (lines.finished())
        return 1;
    VerificationInputs inputs;
    inputs.deviceUID = options.deviceUID;
    inputs.seconds = options.seconds;
    inputs.start = start;
    inputs.capture = &capture;
    inputs.takeReference(store->snapshot());
    inputs.bundleIdentifier = environment.bundleIdentifier;
    inputs.processID = int(::getpid());
    const Verdict verdict = judge(inputs);
    lines.finish("RESULT " + jsonText(resultObject(inputs, verdict)));
    return 0;
}

// How long a run of these options may take before its deadline.
double runSeconds(const ReceiverOptions& options)
{
    return options.mode == ReceiverOptions::Mode::pairedLevels ? ReceiverOptions::pairedSeconds(options.seconds)
                                                               : options.seconds;
}

} // namespace

int runReceiver(const ReceiverEnvironment& environment)
{
    ReceiverLines lines(environment.writeLine);
    const ReceiverOptions options = ReceiverOptions::parse(CommandLine(environment.arguments));
    if (options.mode == ReceiverOptions::Mode::selfTest) {
        try {
            WaveformAnalysis::selfTest();
            lines.finish(kPassLine);
            return 0;
        } catch (const VerificationError& error) {
            lines.finish("ERROR " + error.message());
            return 1;
        }
    }

    std::optional<RunDeadline> deadline;
    int status = 1;
    try {
        if (environment.prepareAudio)
            environment.prepareAudio();
        // On the installed system's clock, the clock of the run itself.
        deadline.emplace(lines, ov_host_seconds() + runSeconds(options) + environment.deadlineSlack,
            environment.deadlinePassed);
        if (options.mode == ReceiverOptions::Mode::pairedLevels) {
            const SoundServerMicrophonePermission authorized;
            const MicrophonePermission& permission = environment.permission
                ? static_cast<const MicrophonePermission&>(*environment.permission)
                : authorized;
            PairedLevelObservation::run(options.pairedUID, options.seconds, permission, lines);
            status = 0;
        } else {
            status = runCapture(environment, options, lines);
        }
    } catch (const std::exception& error) {
        // The bridge is gone by now: it lived inside the failed step.
        lines.finish(std::string("ERROR ") + error.what());
        status = 1;
    }
    if (deadline && deadline->passed())
        status = 1;
    return status;
}

} // namespace ov
