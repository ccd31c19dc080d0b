// Hardware input gain: inspecting the control, one verified reduction, and
// the protection rule that proposes reductions and checks their results.

#include "AudioDevices.h"
#include "InputGainHardware.h"
#include "InputGainProtection.h"
#include "ScriptedAudioSystem.h"
#include "SimulatedAudioSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace ov;

// Two layers stand in for the audio system. simulated_ holds the real state of the devices, while
// system_ wraps it and can be told to give false answers, fail calls or ignore writes. The code
// under test sees system_; a test can look past the script by reading simulated_.
class InputGain : public ::testing::Test {
protected:
    // Also called by hand between table rows, to drop the scripts and changed levels of the
    // previous row.
    void SetUp() override { make(SimulatedFixture::defaultFixture()); }
    void make(SimulatedFixture fixture)
    {
        simulated_ = std::make_shared<SimulatedAudioSystem>(
            std::move(fixture), SimulatedAudioSystem::Options { SimulatedAudioSystem::ClockMode::manual });
        // The wrapper is rebuilt together with the simulation. Keeping the old one would carry
        // scripted answers over into the next case.
        system_ = std::make_unique<test::ScriptedAudioSystem>(simulated_);
    }
    AudioDevice device(std::string_view uid)
    {
        // Looks the device up afresh on each call, so the result reflects the system made last.
        for (const AudioDevice& d : AudioDevices::list(*system_, [](std::uint32_t) { return false; }))
            if (d.uid == uid)
                return d;
        // A non-fatal failure is needed because the fatal GoogleTest macros work only in functions
        // returning void. The test goes on with an empty device.
        ADD_FAILURE() << "no device " << uid;
        return {};
    }
    std::optional<InputGainCapability> inspect(std::string_view uid)
    {
        return InputGainHardware::inspect(*system_, device(uid));
    }

    static constexpr std::string_view kMic = "BuiltInMicrophoneDevice";
    static constexpr std::string_view kHeadset = "USBHeadset:0d8c:0014:1";
    std::shared_ptr<SimulatedAudioSystem> simulated_;
    std::unique_ptr<test::ScriptedAudioSystem> system_;
};

TEST_F(InputGain, InspectReadsTheMainElementOrElseTheFirstChannel)
{
    const AudioDevice mic = device(kMic);
    // In order: uid, device, element, level, minimum, maximum, writable. The microphone is read at
    // element 0 and stands at -12 dB within -40 to 12.
    EXPECT_EQ(inspect(kMic), (InputGainCapability { std::string(kMic), mic.id, 0, -12, -40, 12, true }));
    const AudioDevice headset = device(kHeadset);
    // The headset is read at element 1, its first channel, and stands at 0 dB within -30 to 6.
    EXPECT_EQ(inspect(kHeadset), (InputGainCapability { std::string(kHeadset), headset.id, 1, 0, -30, 6, true }));
    EXPECT_FALSE(inspect("BlackHole2ch_UID")); // no physical microphone
    EXPECT_FALSE(inspect("BuiltInSpeakerDevice")); // no input at all
}

TEST_F(InputGain, InspectRefusesUnreadableOrInsaneControls)
{
    // Read once and used by the scripts of all rows, although each row builds a new system. This
    // relies on the same fixture giving the same device ID again.
    const AudioObjectID mic = device(kMic).id;
    const PropertyAddress volume { AudioSelector::volumeDecibels, AudioScope::input, 0 };
    const PropertyAddress range { AudioSelector::volumeRangeDecibels, AudioScope::input, 0 };
    struct Case {
        const char* what;
        std::function<void(test::ScriptedAudioSystem&)> script;
        bool found;
    };
    // Each row spoils a single read. NaN needs rows of its own because comparisons with it are
    // false, so a test for minimum above maximum would let it pass. In the wrong-type row the
    // literal matters: 1.0 is a double, while the level is a float.
    const Case cases[] = {
        { "a NaN volume", [&](auto& s) { s.answer(mic, volume, std::numeric_limits<float>::quiet_NaN()); }, false },
        { "an infinite volume", [&](auto& s) { s.answer(mic, volume, std::numeric_limits<float>::infinity()); },
            false },
        { "minimum above maximum",
            [&](auto& s) {
                s.answer(mic, range, ValueRange { 5, -5 });
            },
            false },
        { "a NaN range",
            [&](auto& s) {
                s.answer(mic, range, ValueRange { std::nan(""), 0 });
            },
            false },
        { "an unreadable range", [&](auto& s) { s.fail(mic, range, kOVStatusUnknownProperty); }, false },
        { "a volume of the wrong type", [&](auto& s) { s.answer(mic, volume, 1.0); }, false },
        { "a point range",
            [&](auto& s) {
                // Equal ends are a valid range. The level is still -12 here, outside -3 to -3, so
                // inspection does not demand that the level lie within the range.
                s.answer(mic, range, ValueRange { -3, -3 });
            },
            true },
    };
    for (const Case& c : cases) {
        SetUp();
        c.script(*system_);
        EXPECT_EQ(inspect(kMic).has_value(), c.found) << c.what;
    }
    // A dead microphone has no control to protect.
    SetUp();
    ASSERT_TRUE(simulated_->setAlive(kMic, false));
    EXPECT_FALSE(inspect(kMic));
}

TEST_F(InputGain, AReadOnlyControlIsInspectedAsNotWritable)
{
    SimulatedFixture fixture = SimulatedFixture::defaultFixture();
    fixture.devices[0].inputVolume->writable = false;
    make(std::move(fixture));
    const std::optional<InputGainCapability> gain = inspect(kMic);
    ASSERT_TRUE(gain);
    EXPECT_FALSE(gain->writable);
    // The capability matches and -15 is a permitted target, so the refusal comes from the control
    // being read-only.
    EXPECT_FALSE(InputGainHardware::reduce(*system_, device(kMic), *gain, -15));
}

TEST_F(InputGain, ReduceLowersTheVolumeAndVerifiesIt)
{
    const InputGainCapability before = *inspect(kMic);
    const std::optional<InputGainCapability> after = InputGainHardware::reduce(*system_, device(kMic), before, -15);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->decibels, -15);
    // Reads the level again independently, so the returned capability is not taken at its word.
    EXPECT_EQ(inspect(kMic)->decibels, -15);
}

// Starts each row from a reduction that would succeed, from -12 to -15 dB, and breaks one
// condition: the target, the expected control or the behaviour of the system.
TEST_F(InputGain, ReduceChangesNothingUnlessEveryCheckHolds)
{
    struct Case {
        const char* what;
        // Alters what the caller believes about the control, whereas script alters how the system
        // responds.
        std::function<void(InputGainCapability&)> expect;
        float target;
        std::function<void(test::ScriptedAudioSystem&, AudioObjectID)> script;
    };
    const PropertyAddress volume { AudioSelector::volumeDecibels, AudioScope::input, 0 };
    auto same = [](InputGainCapability&) {};
    auto untouched = [](test::ScriptedAudioSystem&, AudioObjectID) {};
    // The level is -12 and the minimum -40, so -11 would raise it, -12 would change nothing and
    // -41 is out of range. In the last row the write is swallowed and the level stays at -12,
    // which can be noticed only by reading it back.
    const Case cases[] = {
        { "a target above the level", same, -11, untouched },
        { "a target equal to the level", same, -12, untouched },
        { "a target below the minimum", same, -41, untouched },
        { "a NaN target", same, std::nanf(""), untouched },
        { "another uid expected", [](auto& e) { e.uid = "other"; }, -15, untouched },
        { "another device expected", [](auto& e) { e.deviceID += 1; }, -15, untouched },
        { "another element expected", [](auto& e) { e.element = 1; }, -15, untouched },
        { "a level that moved by 0.6 dB", [](auto& e) { e.decibels = -12.6f; }, -15, untouched },
        { "a refused write", same, -15,
            [&](auto& s, AudioObjectID id) { s.fail(id, volume, kOVStatusIllegalOperation); } },
        { "a write that did nothing", same, -15, [&](auto& s, AudioObjectID id) { s.ignoreWrites(id, volume); } },
    };
    for (const Case& c : cases) {
        SetUp();
        const AudioDevice mic = device(kMic);
        InputGainCapability expected = *inspect(kMic);
        c.expect(expected);
        c.script(*system_, mic.id);
        EXPECT_FALSE(InputGainHardware::reduce(*system_, mic, expected, c.target)) << c.what;
        float level = 0;
        // Reads beneath the scripted layer, so a scripted failure cannot hide a level that did
        // change. Status 0 is success.
        ASSERT_EQ(simulated_->readFloat32(mic.id, volume, level), 0);
        EXPECT_EQ(level, -12) << c.what;
    }
    // Within 0.5 dB of the expected level is the same control.
    SetUp();
    InputGainCapability near = *inspect(kMic);
    // The difference is 0.4 dB and is tolerated; the row with -12.6 differs by 0.6 dB and is
    // refused.
    near.decibels = -12.4f;
    EXPECT_TRUE(InputGainHardware::reduce(*system_, device(kMic), near, -15));
}

InputGainCapability control(float decibels, float minimum = -40)
{
    // Identity, maximum and writability are fixed, so two results differ only in level and minimum
    // unless a test edits a field.
    return InputGainCapability { "mic", 42, 0, decibels, minimum, 12, true };
}

// Plays the part of the caller: reports, carries out each proposal and hands the result back. From
// -10 the steps are -13, -16 and -19, and the remaining 15.6 s of hot reports bring no fourth.
TEST(InputGainProtection, StepsDownThreeDecibelsAtATimeToNineBelowTheApproval)
{
    InputGainProtection protection = InputGainProtection::approve(control(-10));
    float level = -10;
    std::vector<std::pair<double, float>> steps;
    // A hot report every 0.2 s for 20 s; each proposal is carried out.
    for (int report = 1; report <= 100; ++report) {
        const double now = 0.2 * report;
        if (const std::optional<float> target = protection.proposal(control(level), true, now)) {
            steps.emplace_back(now, *target);
            // Accepting moves the approved level along with the control. Without it the next
            // report would show a level 3 dB off the approved one, and the protection would turn
            // itself off.
            const std::optional<float> removed = protection.accept(control(*target), *target);
            ASSERT_TRUE(removed);
            EXPECT_FLOAT_EQ(*removed, level - *target);
            level = *target;
        }
    }
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_NEAR(steps[0].first, 0.4, 1e-9); // the second hot report
    EXPECT_EQ(steps[0].second, -13);
    EXPECT_NEAR(steps[1].first, 2.4, 1e-9); // 2 s later, two more hot reports
    EXPECT_EQ(steps[1].second, -16);
    EXPECT_NEAR(steps[2].first, 4.4, 1e-9);
    EXPECT_EQ(steps[2].second, -19);
    // Reaching the lowest permitted level stops the proposals but does not withdraw the approval.
    EXPECT_TRUE(protection.approved);
}

TEST(InputGainProtection, TheMinimumLimitsTheSteps)
{
    InputGainProtection protection = InputGainProtection::approve(control(-10, -12));
    EXPECT_FALSE(protection.proposal(control(-10, -12), true, 1));
    // A full step would lead to -13; the minimum cuts it to -12. The call before it was the first
    // hot report and could not yet propose.
    EXPECT_EQ(protection.proposal(control(-10, -12), true, 1.2), -12);
    ASSERT_TRUE(protection.accept(control(-12, -12), -12));
    // These reports start 2.8 s after the step, past the 2 s pause, so the minimum alone holds the
    // proposals back.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(protection.proposal(control(-12, -12), true, 4 + i));
}

TEST(InputGainProtection, ASingleHotReportBetweenColdOnesNeverLeadsToAProposal)
{
    // A cold report has to reset the count. If it merely paused it, the second hot report, at 0.4
    // s, would already bring a proposal.
    InputGainProtection protection = InputGainProtection::approve(control(-10));
    for (int i = 0; i < 40; ++i)
        EXPECT_FALSE(protection.proposal(control(-10), i % 2 == 0, 0.2 * i));
    EXPECT_TRUE(protection.approved);
}

TEST(InputGainProtection, TurnsItselfOffWhenTheControlIsNoLongerItsOwn)
{
    struct Case {
        const char* what;
        std::optional<InputGainCapability> current;
    };
    InputGainCapability otherElement = control(-10);
    otherElement.element = 1;
    InputGainCapability readOnly = control(-10);
    readOnly.writable = false;
    InputGainCapability otherDevice = control(-10);
    otherDevice.deviceID = 43;
    const Case cases[] = {
        { "the control vanished", std::nullopt },
        { "someone moved it by 0.6 dB", control(-10.6f) },
        { "another element", otherElement },
        { "another device", otherDevice },
        { "no longer writable", readOnly },
    };
    for (const Case& c : cases) {
        InputGainProtection protection = InputGainProtection::approve(control(-10));
        // One hot report is already counted, so the next would normally bring a proposal. Its
        // absence is then due to the changed control and not to a count that is too low.
        protection.hotReports = 1;
        EXPECT_FALSE(protection.proposal(c.current, true, 10)) << c.what;
        EXPECT_FALSE(protection.approved) << c.what;
        EXPECT_EQ(protection.hotReports, 0) << c.what;
    }
    InputGainProtection protection = InputGainProtection::approve(control(-10));
    // No proposal comes because this is the first hot report; what matters is the approval on the
    // next line.
    EXPECT_FALSE(protection.proposal(control(-10.4f), true, 10));
    EXPECT_TRUE(protection.approved); // within 0.5 dB is the same control
}

TEST(InputGainProtection, AcceptsOnlyAVerifiedReduction)
{
    struct Case {
        const char* what;
        std::optional<InputGainCapability> result;
        std::optional<float> removed;
    };
    InputGainCapability elsewhere = control(-13);
    elsewhere.uid = "other";
    // The approved level is -10 and the request -13. A result of -12.4 is 0.6 dB off the request
    // and counts as 2.4 dB removed. A result of -14 removes more than was asked but lies 1 dB
    // away, so it is refused.
    const Case cases[] = {
        { "the requested level", control(-13), 3.0f },
        { "within 0.75 dB of the request", control(-12.4f), 2.4f },
        { "only 0.2 dB lower", control(-10.2f), std::nullopt },
        { "1 dB away from the request", control(-14), std::nullopt },
        { "no read-back", std::nullopt, std::nullopt },
        { "another device's read-back", elsewhere, std::nullopt },
    };
    for (const Case& c : cases) {
        InputGainProtection protection = InputGainProtection::approve(control(-10));
        const std::optional<float> removed = protection.accept(c.result, -13);
        // Fatal, so that the expected value is not dereferenced below when it is absent.
        ASSERT_EQ(removed.has_value(), c.removed.has_value()) << c.what;
        if (removed) {
            EXPECT_NEAR(*removed, *c.removed, 1e-5f) << c.what;
            // The read-back becomes the new approval, not the requested level: -12.4 is kept as
            // -12.4.
            EXPECT_EQ(protection.approved, c.result) << c.what;
        } else {
            // A result that cannot be confirmed ends the protection instead of leaving the old
            // approval in force.
            EXPECT_FALSE(protection.approved) << c.what;
        }
    }
    // Without an approval it neither proposes nor accepts.
    InputGainProtection off;
    EXPECT_FALSE(off.proposal(control(-10), true, 100));
    EXPECT_FALSE(off.accept(control(-13), -13));
}

} // namespace
