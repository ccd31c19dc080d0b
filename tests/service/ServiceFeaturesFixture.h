#pragma once
// The service fixture with what Listen Live, hold to process and the
// guided check need besides: headphone outputs, a hand-driven keyboard and
// a focus-loss observation the test can end.

#include "AudioServiceFixture.h"
#include "FakeShortcutObserver.h"

#include <functional>
#include <memory>

namespace ov::testing {

// An output-only USB device.
inline AudioDevice headphoneOutput(std::uint32_t id, const std::string& uid, const std::string& name)
{
    AudioDevice device = microphone(id, uid, name);
    device.inputs = 0;
    device.outputs = 2;
    device.inputTerminalType = 0;
    return device;
}

class ServiceFeaturesTest : public AudioServiceTest {
public:
    // MonitoringPolicy: known headphones by name; a plain USB output needs
    // the user's confirmation.
    const AudioDevice headphones = headphoneOutput(60, "usb-headphones", "USB Headphones");
    const AudioDevice dac = headphoneOutput(61, "usb-dac", "Studio DAC");

    ServiceFeaturesTest() { devices = {desk, builtIn, loopbackDevice(), headphones, dac}; }

    // A selected-device service on the desk microphone (meters only unless
    // the store says otherwise) with the fake keyboard; `edit` changes the
    // parameters last.
    AudioService& makeService(const std::function<void(AudioService::Parameters&)>& edit = {})
    {
        if (!store.contains("selectedInputUID")) {
            store.setString("selectedInputUID", desk.uid);
        }
        if (!store.contains("selectedOutputUID")) {
            store.setString("selectedOutputUID", "");
        }
        AudioService::Parameters p = parameters(CaptureSelectionMode::selectedDevice, true, true);
        p.makeShortcutObserver = keyboard.factory();
        p.observeFocusLoss = [this](std::function<void()> lost) {
            loseFocus = std::move(lost);
            auto token = std::make_shared<int>(0);
            focusToken = token;
            return AudioService::ObservationToken(token);
        };
        if (edit) {
            edit(p);
        }
        service = std::make_unique<AudioService>(std::move(p));
        return *service;
    }

    bool watchingFocus() const { return !focusToken.expired(); }

    FakeKeyboard keyboard;
    std::function<void()> loseFocus;
    std::weak_ptr<void> focusToken;
};

} // namespace ov::testing
