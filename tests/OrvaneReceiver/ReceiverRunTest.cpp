/*
 * Runs the receiver inside the test process on simulated audio devices and checks its output
 * lines, exit status and JSON figures. A test first installs a simulated system as the process's
 * current one, then creates a reference pipe and starts the run, which finds its devices in that
 * system. Reference audio travels through the pipe as timed blocks, and closing the write end
 * marks its end. Simulated time runs faster than real time, so durations are in simulated seconds
 * and sample counts leave room for stalls. The paired-levels tests build on the same fixture with
 * more devices.
 */
#include "CurrentAudioSystem.h"
#include "ReceiverHarness.h"
#include "SimulatedAudioSystem.h"
#include "SimulatedDeviceSpecs.h"
#include "SimulatedPrivateMicrophone.h"
#include "TimelessAudioSystem.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace ov {
namespace {

using test::InProcessRun;
using test::ReferencePipe;
using test::ScriptedPermission;

constexpr const char* kNoVirtualInput
    = "ERROR Selected virtual input is unavailable or incompatible; no physical input/output will be opened";
constexpr const char* kPermissionLine
    = "PERMISSION Orvane Receiver needs microphone access to read the selected virtual input only.";

// No answer is scripted because a run that already has the permission has nothing to ask. With
// notDetermined, the same nullopt means a prompt that stays unanswered.
std::shared_ptr<ScriptedPermission> authorized()
{
    return std::make_shared<ScriptedPermission>(MicrophoneAuthorization::authorized, std::nullopt);
}

// With its defaults this is the device the receiver accepts. Rate and transport are parameters
// because each of them alone can make it unacceptable. The signal is reset so that the input is
// left to what is played into the output.
SimulatedDeviceSpec loopback(double rate = 48000, std::uint32_t transport = AudioTransport::virtualDevice)
{
    SimulatedDeviceSpec spec = simulatedDevice("BlackHole2ch_UID", 2, 2, rate, 512);
    spec.transport = transport;
    spec.loopback = true;
    spec.signal = {};
    return spec;
}

// Low-passed noise well inside the delivery ceiling.
std::vector<float> noise(std::size_t count, std::uint32_t seed)
{
    // A fixed seed makes the samples the same on each run, so a failed match can be reproduced.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> samples(count);
    float y = 0;
    for (float& x : samples) {
        // The weights add up to 1, so y stays within -1 and 1 and the result within -0.5 and 0.5.
        // From y = 0, a random value of 1 gives y = 0.15 and a sample of 0.075.
        y = 0.85f * y + 0.15f * uniform(random);
        x = 0.5f * y;
    }
    return samples;
}

// Cuts samples into blocks of 480, which is 10 ms at 48 kHz; the last one may be shorter, and no
// samples give no blocks. Each time is computed from the sample index, not summed up, so rounding
// errors do not accumulate: the block at sample 960 is stamped time + 0.02.
std::vector<TimedAudioBlock> blocks(const std::vector<float>& samples, double time, std::uint32_t kind)
{
    std::vector<TimedAudioBlock> out;
    for (std::size_t at = 0; at < samples.size(); at += 480) {
        const std::size_t end = std::min(samples.size(), at + 480);
        out.push_back({ kind, time + double(at) / 48000,
            std::vector<float>(samples.begin() + long(at), samples.begin() + long(end)) });
    }
    return out;
}

class ReceiverRun : public ::testing::Test {
protected:
    // The current system is global to the process, so it is cleared here, which also happens after
    // a failed ASSERT. Otherwise the next test could run on this one's devices.
    void TearDown() override { setCurrentAudioSystem(nullptr); }

    // A simulated system at `speed` times real time with these devices,
    // installed as the process's.
    std::shared_ptr<SimulatedAudioSystem> install(std::vector<SimulatedDeviceSpec> devices, double speed)
    {
        SimulatedFixture fixture;
        fixture.devices = std::move(devices);
        auto system = std::make_shared<SimulatedAudioSystem>(
            std::move(fixture), SimulatedAudioSystem::Options { SimulatedAudioSystem::ClockMode::realTime, speed });
        // A second call in the same test replaces the system. The tests that loop over cases rely
        // on this to start each case with fresh devices.
        setCurrentAudioSystem(system);
        return system;
    }
};

TEST_F(ReceiverRun, LooksUpTheDeviceThenAsksForThePermissionOnce)
{
    using Auth = MicrophoneAuthorization;
    // One run and what it must leave behind. The number of permission requests is checked as well
    // as the output, since the order of device lookup and prompt shows only there.
    struct Case {
        const char* what;
        std::vector<SimulatedDeviceSpec> devices;
        std::vector<std::string> arguments;
        Auth authorization;
        // What the prompt returns if it is shown. Cases that must fail before the prompt on an
        // undetermined permission still script a granting answer, so that the device is the only
        // possible reason for failure.
        std::optional<bool> answer;
        // The lines by their beginning; a run that captures has 3 to 5
        // OBSERVE lines before its last one.
        std::vector<std::string> lines;
        int requests;
        int status;
    };
    // The two texts tell apart a refusal given to the prompt in this run and a permission that was
    // denied or restricted beforehand, for which no prompt is shown.
    const std::string denied = "ERROR Receiver microphone permission denied";
    const std::string unavailable = "ERROR Receiver microphone permission unavailable";
    const std::string rate = "ERROR Live waveform/timestamp test requires the selected virtual input's existing rate "
                             "to be 48 kHz; no rate was changed";
    const Case cases[] = {
        { "asked and refused", { loopback() }, { "--observe", "5" }, Auth::notDetermined, false,
            { kPermissionLine, denied }, 1, 1 },
        { "asked and granted", { loopback() }, { "--observe", "5" }, Auth::notDetermined, true,
            { kPermissionLine, "READY ", "OBSERVE_END samples=" }, 1, 0 },
        { "denied before", { loopback() }, { "--observe", "5" }, Auth::denied, std::nullopt, { unavailable }, 0, 1 },
        { "restricted", { loopback() }, {}, Auth::restricted, std::nullopt, { unavailable }, 0, 1 },
        { "no loopback: found out before any prompt", { simulatedDevice("mic", 1, 0) }, {}, Auth::notDetermined,
            true, { kNoVirtualInput }, 0, 1 },
        { "a loopback uid on a USB device", { loopback(48000, AudioTransport::usb) }, {}, Auth::notDetermined, true,
            { kNoVirtualInput }, 0, 1 },
        { "no private microphone", { loopback() }, { "--owned-input" }, Auth::authorized, std::nullopt,
            { kNoVirtualInput }, 0, 1 },
        { "a 44.1 kHz loopback", { loopback(44100) }, {}, Auth::authorized, std::nullopt, { rate }, 0, 1 },
    };
    for (const Case& c : cases) {
        // At ten times real time the 5 s observed in a case take about half a second.
        auto system = install(c.devices, 10);
        const auto permission = std::make_shared<ScriptedPermission>(c.authorization, c.answer);
        ReferencePipe reference;
        InProcessRun run(c.arguments, permission, reference.readEnd());
        EXPECT_EQ(run.status(), c.status) << c.what;
        auto lines = run.lines.lines();
        const std::size_t observed = run.lines.count("OBSERVE ");
        if (c.status == 0) {
            EXPECT_GE(observed, 3u) << c.what;
            EXPECT_LE(observed, 5u) << c.what;
        }
        // The number of periodic lines varies with timing, so they are counted above and removed
        // before the rest is compared in order. The space in "OBSERVE " keeps OBSERVE_END in the
        // list.
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("OBSERVE "); });
        // This has to stop the test on a mismatch, because the loop below uses the same index for
        // both lists.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.what << ": " << (lines.empty() ? "" : lines.back());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].starts_with(c.lines[i])) << c.what << ": " << lines[i];
        EXPECT_EQ(permission->requests, c.requests) << c.what;
        double rate = 0;
        // The first device is the loopback, or the microphone in the case without one. Its rate is
        // read back from the system to prove that the receiver left it alone, above all in the
        // 44.1 kHz case, where changing it would have been the easy way out.
        const auto device = system->deviceID(c.devices[0].uid);
        ASSERT_TRUE(device);
        EXPECT_EQ(system->readFloat64(*device, { AudioSelector::nominalSampleRate }, rate), kOVStatusNoError);
        EXPECT_EQ(rate, c.devices[0].rate) << c.what << ": the device's rate was changed";
    }
}

// Plays 3 s of noise during a 5 s capture and sends the same samples as reference twice, once as
// delivered output and once as earlier microphone input. The receiver then has to find both delays
// by comparing waveforms.
TEST_F(ReceiverRun, VerifiesDeliveryOfNoisePlayedIntoTheLoopback)
{
    // Twice real time: 5 s of capture in 2.5 s, with the bridge's 0.25 s
    // ring still 125 ms of real time, so that a loaded machine does not
    // overflow it.
    auto system = install({ loopback() }, 2);
    ReferencePipe reference;
    InProcessRun run({ "--seconds", "5" }, authorized(), reference.readEnd());
    // Playing starts only after READY, so that the noise does not run ahead of the capture.
    ASSERT_TRUE(run.lines.waitFor("READY ", 10));

    // State shared with the output callback. Only the callback touches next, while firstTime is
    // also read by the test thread and is therefore atomic, with 0 meaning not started. The player
    // is declared before the stream and so is destroyed after it, which keeps the context pointer
    // valid.
    struct Player {
        std::vector<float> samples = noise(3 * 48000, 17);
        std::size_t next = 0;
        std::atomic<double> firstTime { 0 };
    } player;
    StreamRequest request;
    request.device = *system->deviceID("BlackHole2ch_UID");
    request.direction = StreamDirection::output;
    request.context = &player;
    request.onOutput = [](void* context, const AudioTimeStamp& time, std::uint32_t frames,
                          std::span<AudioChannelBuffer> buffers) {
        auto& self = *static_cast<Player*>(context);
        // The position is 0 only until the first frames are rendered, so this keeps the time of
        // the very first sample, on which both references are based.
        if (self.next == 0)
            self.firstTime.store(time.hostSeconds);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // After the 144000 samples the position stays at the end and the rest of the capture
            // gets silence.
            const float x = self.next < self.samples.size() ? self.samples[self.next++] : 0.0f;
            for (AudioChannelBuffer& buffer : buffers)
                buffer.data[i] = x;
        }
    };
    ov_status status = 0;
    auto output = system->openStream(request, status);
    ASSERT_TRUE(output);
    ASSERT_EQ(output->start(), 0);
    while (player.firstTime.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The delivered audio from its first sample on, and the microphone
    // input it came from, captured 35 ms before.
    const double t0 = player.firstTime.load();
    // The blocks are written at once, not at the pace of playback. Their stamps, not their
    // arrival, place them in time.
    reference.write(blocks(player.samples, t0, TimedAudioBlock::processedOutput));
    reference.write(blocks(player.samples, t0 - 0.035, TimedAudioBlock::microphoneInput));
    reference.closeWrite();

    EXPECT_EQ(run.status(), 0);
    const auto result = test::payload(run.lines.waitFor("RESULT ", 0), "RESULT ");
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["waveformVerified"], true) << result.dump();
    EXPECT_EQ(result["captureToReceiverLatencyVerified"], true);
    EXPECT_EQ(result["referenceError"], nullptr);
    const auto& processed = result["processedWaveformMatch"];
    const auto& capture = result["captureToReceiverMatch"];
    ASSERT_TRUE(processed.is_object() && capture.is_object()) << result.dump();
    EXPECT_GT(processed["correlation"].get<double>(), 0.99);
    // The loopback's own delay is not fixed, only bounded: one period of 512 frames is about 10.7
    // ms at 48 kHz.
    const double delivered = processed["delayMS"].get<double>();
    EXPECT_GE(delivered, 0);
    EXPECT_LT(delivered, 20) << "the loopback passes output on within a period";
    // The microphone reference is stamped 35 ms earlier, so its delay must be longer by that much:
    // 10 ms for the output would mean 45 ms here. The tolerance of 0.05 ms is about 2.4 samples.
    EXPECT_NEAR(capture["delayMS"].get<double>(), delivered + 35, 0.05);
    EXPECT_EQ(result["deviceUID"], "BlackHole2ch_UID");
    EXPECT_EQ(result["receiverBundleID"], "com.orvane.receiver.tests");
    EXPECT_EQ(result["phasesAreRequestedLabels"], false);
    EXPECT_EQ(result["seconds"], 5.0);
}

TEST_F(ReceiverRun, BlocksWithoutATimeAreCountedButNeverMatched)
{
    auto simulated = std::make_shared<SimulatedAudioSystem>(SimulatedFixture { { loopback() }, "", "", {} },
        SimulatedAudioSystem::Options { SimulatedAudioSystem::ClockMode::realTime, 10 });
    // The wrapper has to be the installed system, so this test does not use install(), which would
    // install the simulated one directly.
    setCurrentAudioSystem(std::make_shared<test::TimelessAudioSystem>(simulated));
    ReferencePipe reference;
    InProcessRun run({ "--seconds", "5" }, authorized(), reference.readEnd());
    const auto ready = run.lines.waitFor("READY ", 10);
    ASSERT_TRUE(ready);
    // One second of reference, starting 1 s after the start time and so well inside the 5 s
    // capture. A missing match can then only come from the blocks' missing times, not from a
    // reference that lies outside.
    reference.write(blocks(noise(48000, 3), test::readyTime(*ready) + 1, TimedAudioBlock::processedOutput));
    reference.closeWrite();
    EXPECT_EQ(run.status(), 0);

    const auto result = test::payload(run.lines.waitFor("RESULT ", 0), "RESULT ");
    ASSERT_TRUE(result.is_object());
    EXPECT_GT(result["invalidTimestampBlocks"].get<int>(), 0);
    EXPECT_EQ(result["processedWaveformMatch"], nullptr);
    EXPECT_EQ(result["captureToReceiverMatch"], nullptr);
    EXPECT_EQ(result["waveformVerified"], false);
    // Samples without a time still count in the totals and in the overall level, but they cannot
    // be assigned to a phase. The receiver's count there is 0, while the reference, which has
    // times, keeps its 48000.
    const auto received = result["receivedSamples"].get<std::int64_t>();
    EXPECT_GT(received, 0);
    EXPECT_EQ(result["level"]["samples"], received);
    EXPECT_EQ(result["phases"]["unlabeled_live"]["receiver"]["samples"], 0);
    EXPECT_EQ(result["phases"]["unlabeled_live"]["processedReference"]["samples"], 48000);
}

TEST_F(ReceiverRun, AFortyFiveSecondRunReportsTheRequestedPhases)
{
    install({ loopback() }, 10);
    ReferencePipe reference;
    // Without arguments the run takes 45 s, which at this speed is about 4.5 s of real time.
    InProcessRun run({}, authorized(), reference.readEnd());
    const auto ready = run.lines.waitFor("READY ", 10);
    ASSERT_TRUE(ready);
    // Microphone input over the whole run, from the start time on.
    reference.write(
        blocks(std::vector<float>(45 * 48000, 0.125f), test::readyTime(*ready), TimedAudioBlock::microphoneInput));
    reference.closeWrite();
    EXPECT_EQ(run.status(), 0);

    const auto result = test::payload(run.lines.waitFor("RESULT ", 0), "RESULT ");
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["phasesAreRequestedLabels"], true);
    EXPECT_EQ(result["seconds"], 45.0);
    // The order is alphabetical, as JSON objects are iterated, and not that of the recording. The
    // durations add up to the whole 45 s.
    const std::pair<const char*, double> phases[] = {
        { "keyboard_noise_requested", 5 }, { "loud_requested", 10 }, { "normal_requested", 10 },
        { "quiet_requested", 10 }, { "silence_after", 5 }, { "silence_before", 5 },
    };
    // The iterator below advances once per expected phase, so a different size must end the test
    // here.
    ASSERT_EQ(result["phases"].size(), std::size(phases));
    auto phase = result["phases"].begin();
    for (const auto& [label, seconds] : phases) {
        EXPECT_EQ(phase.key(), label);
        // One sample either way where rounding puts it at a boundary.
        EXPECT_NEAR((*phase)["input"]["samples"].get<double>(), seconds * 48000, 1) << label;
        // The RMS of a constant signal is its level, so 0.125 gives about -18.06 dB in each phase,
        // whatever its length.
        EXPECT_NEAR((*phase)["input"]["rmsDBFS"].get<double>(), 20 * std::log10(0.125), 1e-6) << label;
        EXPECT_EQ((*phase)["processedReference"]["samples"], 0) << label;
        // At ten times real time a stall of a few milliseconds trims the
        // bridge's backlog: the receiver may miss some, never gain any.
        EXPECT_GT((*phase)["receiver"]["samples"].get<double>(), seconds * 48000 * 0.5) << label;
        EXPECT_LE((*phase)["receiver"]["samples"].get<double>(), seconds * 48000 + 1) << label;
        ++phase;
    }
}

TEST_F(ReceiverRun, GivesUpWithOneLineAtTheWholeRunDeadline)
{
    install({ loopback() }, 10);
    // A permission prompt that nobody answers.
    const auto permission = std::make_shared<ScriptedPermission>(MicrophoneAuthorization::notDetermined, std::nullopt);
    ReferencePipe reference;
    // The last argument sets the deadline, which the other tests leave at its default. Without
    // one, this run would wait for the answer forever.
    InProcessRun run({ "--observe", "5" }, permission, reference.readEnd(), 1);
    EXPECT_EQ(run.status(), 1);
    EXPECT_EQ(run.lines.lines(),
        (std::vector<std::string> { kPermissionLine, "ERROR Receiver did not finish in time" }));
    EXPECT_EQ(run.deadlinesPassed, 1);
}

// Adds the devices for comparing a physical input with the private microphone. Clearing the
// current system afterwards is inherited.
class PairedLevels : public ReceiverRun {
protected:
    // A USB microphone at 44.1 kHz, a Bluetooth one, the loopback and,
    // unless left out, the private microphone playing a steady level; five
    // times real time, which leaves the bridges' 80 ms backlog limit 16 ms
    // of real time.
    std::shared_ptr<SimulatedPrivateMicrophone> installPair(bool privateMicrophone)
    {
        // A period of 441 frames is 10 ms at 44.1 kHz.
        SimulatedDeviceSpec usb = simulatedDevice("usb_mic", 1, 0, 44100, 441);
        SimulatedDeviceSpec bluetooth = simulatedDevice("bluetooth_mic", 1, 0);
        bluetooth.transport = AudioTransport::bluetooth;
        auto system = install({ usb, bluetooth, loopback() }, 5);
        // The null result tells the caller that there is no driver whose readiness could be set.
        if (!privateMicrophone)
            return nullptr;
        auto driver = std::make_shared<SimulatedPrivateMicrophone>(std::array<std::uint8_t, 65> {});
        SimulatedDeviceSpec spec = SimulatedPrivateMicrophone::deviceSpec();
        spec.signal.kind = SimulatedSignal::Kind::constant;
        // A steady nonzero level makes the expected figures exact: the peak is 0.5, which a float
        // holds without rounding, and each received sample counts as nonzero.
        spec.signal.level = 0.5;
        system->addDevice(spec, driver);
        return driver;
    }
};

TEST_F(PairedLevels, ReportsBothInputsTenTimesASecondAndAtTheEnd)
{
    installPair(true);
    ReferencePipe reference;
    InProcessRun run({ "--paired-levels", "usb_mic", "--observe", "5" }, authorized(), reference.readEnd());
    EXPECT_EQ(run.status(), 0);
    const auto lines = run.lines.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.front().starts_with("PAIRED_READY ")) << lines.front();
    EXPECT_TRUE(lines.front().ends_with(" physicalUID=usb_mic seconds=5.0")) << lines.front();
    // 5 s of lines at least 0.1 s apart, polled every 10 ms of simulated time.
    const std::size_t paired = run.lines.count("PAIRED {");
    // Lines at least 0.1 s apart allow at most 50 in 5 s. The lower bound of 35 leaves room for
    // polls that come late.
    EXPECT_GE(paired, 35u);
    EXPECT_LE(paired, 50u);
    // The search includes the brace, so it passes over PAIRED_READY and PAIRED_END. The prefix to
    // strip does not, because the brace belongs to the JSON.
    const auto line = test::payload(run.lines.waitFor("PAIRED {", 0), "PAIRED ");
    ASSERT_TRUE(line.is_object());
    EXPECT_TRUE(line["utc"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(line["received"]["peak"], 0.5);

    const auto end = test::payload(lines.back(), "PAIRED_END ");
    ASSERT_TRUE(end.is_object()) << lines.back();
    EXPECT_GE(end["seconds"].get<double>(), 5.0);
    EXPECT_EQ(end["physicalUID"], "usb_mic");
    EXPECT_EQ(end["rawHealth"]["rate"], 44100.0);
    // A stall of the loop on a loaded machine trims a backlog: fewer
    // samples, never more.
    EXPECT_GT(end["raw"]["samples"].get<double>(), 0.7 * 5 * 44100);
    // One period of 441 frames may come on top of the 220500 samples of 5 s.
    EXPECT_LE(end["raw"]["samples"].get<double>(), 5 * 44100 + 441);
    EXPECT_GT(end["received"]["samples"].get<double>(), 0.7 * 5 * 48000);
    // This holds only if no silence was mixed into the steady level, for example to fill a gap.
    EXPECT_EQ(end["received"]["nonzeroSamples"], end["received"]["samples"]);
    EXPECT_EQ(end["rawHealth"]["ringDropped"], 0);
    EXPECT_EQ(end["receivedHealth"]["invalidTimestampBlocks"], 0);
    // A result of 0 from rfind with start position 0 means that the text begins with this prefix.
    EXPECT_EQ(end["scope"].get<std::string>().rfind("Independent physical and virtual input clients;", 0), 0u);
}

TEST_F(PairedLevels, AFinalLineThatCannotBeWrittenFailsTheRun)
{
    installPair(true);
    // Device uids come from the system and need not be UTF-8: the final
    // line, which repeats the uid in JSON, cannot hold this one.
    const std::string uid = "usb_mic_\xFF";
    // installPair() returns only the driver, so the system is fetched from the global one, which
    // also keeps it alive while this plain pointer is in use.
    auto* system = dynamic_cast<SimulatedAudioSystem*>(currentAudioSystem().get());
    ASSERT_NE(system, nullptr);
    system->addDevice(simulatedDevice(uid, 1, 0));
    ReferencePipe reference;
    InProcessRun run({ "--paired-levels", uid, "--observe", "5" }, authorized(), reference.readEnd());
    EXPECT_EQ(run.status(), 1);
    const auto lines = run.lines.lines();
    ASSERT_GE(lines.size(), 2u);
    // The opening line is plain text and can carry the uid as it is, so the run starts normally
    // and fails only when the JSON at the end has to be written.
    EXPECT_TRUE(lines.front().starts_with("PAIRED_READY ")) << lines.front();
    EXPECT_TRUE(lines.back().starts_with("ERROR ")) << lines.back();
    EXPECT_EQ(run.lines.count("PAIRED_END"), 0u);
}

TEST_F(PairedLevels, RefusesInputsOfTheWrongKind)
{
    using Auth = MicrophoneAuthorization;
    // Describes one refused setup. The ready flag has an effect only where a private microphone
    // exists.
    struct Case {
        const char* what;
        bool privateMicrophone;
        bool ready;
        const char* uid;
        Auth permission;
        const char* line;
    };
    // Each case has a single thing wrong. The first names a valid microphone, for example, so that
    // the permission alone decides.
    const Case cases[] = {
        { "no permission: never asked", true, true, "usb_mic", Auth::notDetermined,
            "ERROR Receiver permission is required; no prompt was requested by paired diagnostics" },
        { "no such device", true, true, "nosuch", Auth::authorized, "ERROR Diagnostic device unavailable: nosuch" },
        { "the loopback", true, true, "BlackHole2ch_UID", Auth::authorized,
            "ERROR Reference must be a physical built-in/USB input" },
        { "the private microphone", true, true, SimulatedPrivateMicrophone::deviceUID, Auth::authorized,
            "ERROR Reference must be a physical built-in/USB input" },
        { "a Bluetooth microphone", true, true, "bluetooth_mic", Auth::authorized,
            "ERROR Reference must be a physical built-in/USB input" },
        { "no private microphone", false, true, "usb_mic", Auth::authorized,
            "ERROR Diagnostic device unavailable: com.orvane.microphone.input.v1" },
        { "a private microphone not ready", true, false, "usb_mic", Auth::authorized,
            "ERROR Receiver must be Orvane Mic" },
    };
    for (const Case& c : cases) {
        const auto driver = installPair(c.privateMicrophone);
        if (driver)
            driver->setReady(c.ready);
        // The prompt would be granted if it were shown, so zero requests at the end prove that
        // this mode does not ask, even where the permission is undetermined.
        const auto permission = std::make_shared<ScriptedPermission>(c.permission, true);
        ReferencePipe reference;
        InProcessRun run({ "--paired-levels", c.uid }, permission, reference.readEnd());
        EXPECT_EQ(run.status(), 1) << c.what;
        // The whole output is compared, so a PAIRED_READY line before the error would also fail
        // the case.
        EXPECT_EQ(run.lines.lines(), std::vector<std::string> { c.line }) << c.what;
        EXPECT_EQ(permission->requests, 0) << c.what;
    }
}

} // namespace
} // namespace ov
