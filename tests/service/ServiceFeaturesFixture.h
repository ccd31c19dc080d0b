#pragma once
// The service fixture with what Listen Live, hold to process and the
// guided check need besides: headphone outputs, a hand-driven keyboard and
// a focus-loss observation the test can end.

#include "AudioServiceFixture.h"
#include "FakeShortcutObserver.h"

#include <functional>
#include <limits>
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

    // One engine report 0.2 s after the previous, speaking or quiet, as a
    // guided quiet-stop check reads them; the refresh runs every second, as
    // its timer would.
    void report(bool speaking)
    {
        advance(0.2);
        engineQuiet = speaking ? 0 : engineQuiet + 0.2;
        WorkerSnapshot s = liveSnapshot();
        const double never = -std::numeric_limits<double>::infinity();
        s.confirmedSpeechAt = speaking ? uptime : never;
        s.speechLastDetectedAt = speaking ? uptime : never;
        s.energyQuietSeconds = engineQuiet;
        worker->report(worker->lastSession(), s);
        if (++reports % 5 == 0) {
            fire(AudioService::refreshSeconds);
        }
    }

    // Reports until the check leaves `phase` (at most 40 s of them).
    void continueWhile(TimerCheckFlow::Phase phase, bool speaking)
    {
        for (int i = 0; i < 200 && service->energy().timerCheck().phase == phase; ++i) {
            report(speaking);
        }
    }

    FakeKeyboard keyboard;
    std::function<void()> loseFocus;
    std::weak_ptr<void> focusToken;
    double engineQuiet = 0; // seconds of quiet the reports have claimed
    int reports = 0;
};

} // namespace ov::testing
