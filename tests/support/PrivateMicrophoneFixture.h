#pragma once
// A private microphone for tests: a simulated audio system (manual clock)
// installed as the process's system, carrying the Orvane Mic device whose
// custom properties a SimulatedPrivateMicrophone serves, and a producer key
// provisioned into an in-memory key store that the driver expects.

#include "CurrentAudioSystem.h"
#include "MemoryKeyStore.h"
#include "ProducerKeySource.h"
#include "SimulatedAudioSystem.h"
#include "SimulatedPrivateMicrophone.h"
#include "ov_owned.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace ov {

class PrivateMicrophoneFixture : public ::testing::Test {
public: // table cases reach in from outside the fixture
    void SetUp() override
    {
        keys_ = std::make_shared<MemoryKeyStore>();
        ProducerKeySource::install(keys_, [] { return kOVStatusNoError; });
        std::int32_t status = -1;
        ov_producer_key* key = ov_producer_copy_key(true, &status);
        ASSERT_EQ(status, kOVStatusNoError);
        ASSERT_EQ(ov_producer_key_copy_public(key, publicKey_.data(), publicKey_.size()), 65u);
        ov_producer_key_release(key);
        installDevice(SimulatedPrivateMicrophone::deviceSpec());
    }
    void TearDown() override
    {
        setCurrentAudioSystem(nullptr);
        ProducerKeySource::installStandard();
    }

    // A fresh system whose only device is `spec`, served by a fresh driver.
    void installDevice(SimulatedDeviceSpec spec)
    {
        uid_ = spec.uid;
        driver_ = std::make_shared<SimulatedPrivateMicrophone>(publicKey_);
        system_ = std::make_shared<SimulatedAudioSystem>(
            SimulatedFixture{}, SimulatedAudioSystem::Options{SimulatedAudioSystem::ClockMode::manual, 1.0});
        device_ = system_->addDevice(std::move(spec), driver_);
        setCurrentAudioSystem(system_);
    }
    void unplug() { ASSERT_TRUE(system_->removeDevice(uid_)); }

    std::shared_ptr<MemoryKeyStore> keys_;
    std::array<std::uint8_t, 65> publicKey_{};
    std::shared_ptr<SimulatedPrivateMicrophone> driver_;
    std::shared_ptr<SimulatedAudioSystem> system_;
    std::string uid_;
    AudioObjectID device_ = kAudioObjectUnknown;
};

} // namespace ov
