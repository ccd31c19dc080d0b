// Device-change listeners: the system watch, per-device watches re-targeted
// by relevance, delivery on the main queue, and silence after release.

#include "AudioDeviceEvents.h"
#include "AudioDevices.h"
#include "MainQueue.h"
#include "SimulatedAudioSystem.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ov;

// Each test starts with a simulated system on a manual clock and the device-list watch alone. The
// callback appends ids to changed_, and it runs only when a test calls main_.runPending(), so a
// test can look at the state between a change and its delivery.
class DeviceEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        system_ = std::make_shared<SimulatedAudioSystem>(SimulatedFixture::defaultFixture(),
            SimulatedAudioSystem::Options { SimulatedAudioSystem::ClockMode::manual });
        events_ = AudioDeviceEvents::watchingDeviceList(
            system_, main_, [this](AudioObjectID id) { changed_.push_back(id); });
    }

    std::vector<AudioDevice> devices()
    {
        return AudioDevices::list(*system_, [](std::uint32_t) { return false; });
    }
    // An unknown uid gives 0 instead of failing here, so a mistyped uid shows up in the
    // expectations that use the id.
    AudioObjectID id(std::string_view uid) const { return system_->deviceID(uid).value_or(0); }

    // Keeps the order of watches() and drops the scope, so one selector watched in two scopes
    // appears twice in the result.
    std::vector<std::uint32_t> selectorsOf(AudioObjectID device) const
    {
        std::vector<std::uint32_t> selectors;
        for (const AudioDeviceEvents::Watch& watch : events_->watches())
            if (watch.id == device)
                selectors.push_back(watch.address.selector);
        return selectors;
    }

    // The order of these members matters: events_ is declared last and so destroyed first, while
    // the queue it was given and the vector its callback writes to still exist.
    std::shared_ptr<SimulatedAudioSystem> system_;
    ManualMainQueue main_;
    std::vector<AudioObjectID> changed_;
    std::unique_ptr<AudioDeviceEvents> events_;
};

TEST_F(DeviceEvents, TheDeviceListWatchReportsTheSystemObjectOnTheMainQueue)
{
    // An ASSERT, because the next lines index the first watch.
    ASSERT_EQ(events_->watches().size(), 1u);
    EXPECT_EQ(events_->watches()[0].id, kAudioSystemObjectID);
    EXPECT_EQ(events_->watches()[0].address, (PropertyAddress { AudioSelector::devices }));
    ASSERT_TRUE(system_->removeDevice("USBHeadset:0d8c:0014:1"));
    EXPECT_TRUE(changed_.empty()); // nothing before the main queue runs
    main_.runPending();
    EXPECT_EQ(changed_, std::vector<AudioObjectID> { kAudioSystemObjectID });
}

TEST_F(DeviceEvents, RelevantDevicesGetTheWatchesForThePropertiesTheyHave)
{
    const AudioObjectID mic = id("BuiltInMicrophoneDevice");
    const AudioObjectID headset = id("USBHeadset:0d8c:0014:1");
    const AudioObjectID speaker = id("BuiltInSpeakerDevice");
    // The uid "gone" matches no listed device and is passed over; the three others still get their
    // watches.
    events_->update(devices(), { "BuiltInMicrophoneDevice", "USBHeadset:0d8c:0014:1", "BuiltInSpeakerDevice", "gone" });
    EXPECT_EQ(events_->deviceIDs(), (std::set<AudioObjectID> { mic, headset, speaker }));
    using namespace AudioSelector;
    // The microphone has an input data source, the speaker an output one,
    // the headset neither.
    EXPECT_EQ(selectorsOf(mic),
        (std::vector<std::uint32_t> { deviceIsAlive, nominalSampleRate, bufferFrameSize, streamConfiguration,
            streamConfiguration, dataSource, streams }));
    EXPECT_EQ(selectorsOf(headset),
        (std::vector<std::uint32_t> {
            deviceIsAlive, nominalSampleRate, bufferFrameSize, streamConfiguration, streamConfiguration, streams }));
    EXPECT_EQ(selectorsOf(speaker),
        (std::vector<std::uint32_t> { deviceIsAlive, nominalSampleRate, bufferFrameSize, streamConfiguration,
            streamConfiguration, dataSource, streams }));
    // One system watch plus 7 for the microphone, 6 for the headset and 7 for the speaker: 21 in
    // all.
    EXPECT_EQ(events_->watches().size(), 1u + 7 + 6 + 7);

    // Two rates change but a single id arrives, since the loopback was not among the relevant
    // uids.
    ASSERT_TRUE(system_->setNominalRate("USBHeadset:0d8c:0014:1", 44100));
    ASSERT_TRUE(system_->setNominalRate("BlackHole2ch_UID", 44100)); // not watched
    main_.runPending();
    EXPECT_EQ(changed_, std::vector<AudioObjectID> { headset });
}

TEST_F(DeviceEvents, TheSameRelevantDevicesRegisterNothingAgain)
{
    events_->update(devices(), { "BuiltInMicrophoneDevice" });
    const std::vector<AudioDeviceEvents::Watch> first = events_->watches();
    // The extra uid resolves to no device, so the set of watched devices is the same. The lists
    // must match in order too, not just in size.
    events_->update(devices(), { "BuiltInMicrophoneDevice", "not-listed" });
    EXPECT_EQ(events_->watches(), first);
}

TEST_F(DeviceEvents, ADeviceThatLeavesTheListLosesItsWatchesButTheSystemWatchStays)
{
    events_->update(devices(), { "BuiltInMicrophoneDevice", "USBHeadset:0d8c:0014:1" });
    ASSERT_TRUE(system_->removeDevice("USBHeadset:0d8c:0014:1"));
    main_.runPending();
    // The removal itself reported the system object; clearing it lets the check after the return
    // expect exactly one entry.
    changed_.clear();
    // The uids are the same as before, but devices() no longer lists the headset. Its 6 watches go
    // and 1 + 7 remain.
    events_->update(devices(), { "BuiltInMicrophoneDevice", "USBHeadset:0d8c:0014:1" });
    EXPECT_EQ(events_->deviceIDs(), std::set<AudioObjectID> { id("BuiltInMicrophoneDevice") });
    EXPECT_EQ(events_->watches().size(), 1u + 7);
    EXPECT_EQ(events_->watches()[0].id, kAudioSystemObjectID);

    // It returns under a new id and is watched again once the owner says so.
    ASSERT_TRUE(system_->restoreDevice("USBHeadset:0d8c:0014:1"));
    main_.runPending();
    EXPECT_EQ(changed_, std::vector<AudioObjectID> { kAudioSystemObjectID });
    events_->update(devices(), { "BuiltInMicrophoneDevice", "USBHeadset:0d8c:0014:1" });
    EXPECT_EQ(events_->watches().size(), 1u + 7 + 6);
}

TEST_F(DeviceEvents, NothingIsCalledAfterRelease)
{
    events_->update(devices(), { "BuiltInMicrophoneDevice" });
    // A notification already on its way to the main queue finds nothing.
    ASSERT_TRUE(system_->setNominalRate("BuiltInMicrophoneDevice", 44100));
    ASSERT_EQ(main_.pendingCount(), 1);
    // Released between queueing and delivery: the change is already pending, and running it must
    // not touch changed_.
    events_.reset();
    main_.runPending();
    // And the listeners are gone from the system.
    ASSERT_TRUE(system_->setNominalRate("BuiltInMicrophoneDevice", 32000));
    ASSERT_TRUE(system_->removeDevice("BuiltInMicrophoneDevice"));
    // Neither the rate change nor the removal queued anything, so the device watches and the
    // system watch are both gone.
    EXPECT_EQ(main_.pendingCount(), 0);
    EXPECT_TRUE(changed_.empty());
}

TEST_F(DeviceEvents, AddSkipsPropertiesTheObjectLacks)
{
    // The speaker has a data source in the output scope only, and 9999 is no device of the
    // fixture. Both calls leave the single system watch.
    events_->add(id("BuiltInSpeakerDevice"), AudioSelector::dataSource, AudioScope::input);
    events_->add(9999, AudioSelector::deviceIsAlive, AudioScope::global);
    EXPECT_EQ(events_->watches().size(), 1u);
}

} // namespace
