#pragma once
// The AudioSystem of a real sound server (PulseAudio, or PipeWire's pulse
// server) over libpulse: every sink and source as a device (see
// PulseDeviceMapping for the values), the device list cached and kept
// current by the server's events, input volume in dB, and capture and
// playback streams at the device's own rate (PulseStream).
//
// Threads. Property reads are answered from the cache and never wait for
// the server. Server events, reconnection, volume writes and listener calls
// run on one notification queue ("Orvane.pulse"), never on an audio thread;
// a volume write waits there for the server's answer and for the fresh
// device list, so a read right after it sees the server's new value.
//
// A server that goes away takes every device with it (the listeners of
// 'dev#' and of each device's 'livn' are told, the streams fail with
// kOVStatusBadDevice); the backend tries again every second and lists the
// devices again, under new ids, once the server is back.

#include "AudioSystem.h"
#include "PulseDeviceMapping.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

class PulseAudioSystem final : public AudioSystem {
public:
    struct Options {
        // "unix:/path" or a host; none: libpulse's own choice (its
        // PULSE_SERVER variable, client.conf, the user's runtime folder).
        std::optional<std::string> server;
        double connectTimeoutSeconds = 1.0;
        double retryIntervalSeconds = 1.0;
        // Lines about the server going and coming back; any thread.
        std::function<void(std::string_view)> log;
        // What streams ask the server to buffer (measurements compare others).
        PulseBuffering buffering;
    };

    // Connects and reads the device list. Null when no server answers, with
    // the status and, when given, the server's message.
    static std::shared_ptr<PulseAudioSystem> connect(Options options, ov_status& status, std::string* error = nullptr);
    // Closes every connection; streams made from it keep their own.
    ~PulseAudioSystem() override;

    PulseAudioSystem(const PulseAudioSystem&) = delete;
    PulseAudioSystem& operator=(const PulseAudioSystem&) = delete;

    bool hasProperty(AudioObjectID object, const PropertyAddress& address) override;
    ov_status getProperty(AudioObjectID object, const PropertyAddress& address, std::span<const std::uint8_t> qualifier,
        PropertyValue& value) override;
    ov_status isPropertySettable(AudioObjectID object, const PropertyAddress& address, bool& settable) override;
    ov_status setProperty(AudioObjectID object, const PropertyAddress& address, const PropertyValue& value) override;
    ov_status addPropertyListener(AudioObjectID object, const PropertyAddress& address, PropertyListener listener,
        PropertyListenerID& id) override;
    ov_status removePropertyListener(
        AudioObjectID object, const PropertyAddress& address, PropertyListenerID id) override;
    std::unique_ptr<AudioStream> openStream(const StreamRequest& request, ov_status& status) override;
    // CLOCK_MONOTONIC seconds, the clock of ov_host_seconds.
    double hostSeconds() const override;

    // "pulseaudio 16.1" of the server last connected to.
    std::string serverDescription() const;
    // True while the server answers.
    bool isConnected() const;

    struct State;

private:
    explicit PulseAudioSystem(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ov
