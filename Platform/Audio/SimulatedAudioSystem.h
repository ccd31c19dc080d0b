#pragma once
// An AudioSystem without a sound server: devices from a fixture, inputs that
// play generated signals or WAV files, a loopback device whose output feeds
// its own input, and scripted (or test-driven) device loss and return, rate
// changes and stalls.
//
// Clock. Each device runs periods of its buffer size at its nominal rate,
// corrected by its clock drift; a period calls the device's output
// callbacks, then (a loopback device passing that output on) its input
// callbacks. With ClockMode::realTime one clock thread runs the periods as
// they fall due, `speed` times faster than real time; listeners are then
// delivered on a notification thread. With ClockMode::manual nothing runs by
// itself: advance() runs the due periods and events on the calling thread
// and delivers listeners there too, so tests play minutes of audio in
// milliseconds and see every change in order.
//
// Device loss. A removed device answers kOVStatusBadObject to every
// property; its running input streams get one last callback whose render
// fails with kOVStatusBadDevice, and every stream on it stops with that
// status. A returning device comes back with a new object id, as a replugged
// device does. A running stream keeps the format it was opened with through
// a rate change (the unit converts to its client format).

#include "AudioSystem.h"
#include "CustomPropertyProvider.h"
#include "SimulatedFixture.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

class SimulatedAudioSystem final : public AudioSystem {
public:
    enum class ClockMode { realTime, manual };
    struct Options {
        ClockMode clock = ClockMode::realTime;
        double speed = 1.0; // realTime only: simulated seconds per real second
    };

    // Real-time clock at speed 1.
    explicit SimulatedAudioSystem(SimulatedFixture fixture);
    SimulatedAudioSystem(SimulatedFixture fixture, Options options);
    ~SimulatedAudioSystem() override;

    SimulatedAudioSystem(const SimulatedAudioSystem&) = delete;
    SimulatedAudioSystem& operator=(const SimulatedAudioSystem&) = delete;

    // --- AudioSystem ---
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
    double hostSeconds() const override;

    // --- Manual clock ---
    // Runs every period and scripted event due within the next `seconds` of
    // simulated time, in time order, then moves the clock on. Manual mode
    // only (does nothing otherwise).
    void advance(double seconds);
    // Simulated seconds since the system was made.
    double elapsedSeconds() const;

    // --- Devices, any thread ---
    // Adds a device (listed at once, 'dev#' listeners told); `provider`
    // serves its custom properties. Returns its id. Throws FixtureError when
    // the uid is already listed or a WAV signal cannot be read.
    AudioObjectID addDevice(SimulatedDeviceSpec spec, std::shared_ptr<CustomPropertyProvider> provider = nullptr);
    // Attaches (or with null detaches) the custom-property provider of a
    // listed device; false when no device has the uid.
    bool attachProvider(std::string_view uid, std::shared_ptr<CustomPropertyProvider> provider);
    // The id of the listed device with this uid.
    std::optional<AudioObjectID> deviceID(std::string_view uid) const;
    // Unplugs the device (see Device loss); false when not listed.
    bool removeDevice(std::string_view uid);
    // Plugs a removed device back in with a new id; nothing when the uid was
    // never removed.
    std::optional<AudioObjectID> restoreDevice(std::string_view uid);
    // Changes the nominal rate ('nsrt' listeners told).
    bool setNominalRate(std::string_view uid, double rate);
    // Marks the device alive or dead ('livn' listeners told); a dead
    // device's streams stop calling back until it lives again.
    bool setAlive(std::string_view uid, bool alive);
    // No callbacks for `seconds` of simulated time from now; then periods
    // resume where the clock stands (the missed audio is lost).
    bool stall(std::string_view uid, double seconds);
    // Replaces what the device's input hears.
    bool setSignal(std::string_view uid, const SimulatedSignal& signal);
    // Changes the default input ('dIn ' listeners told).
    bool setDefaultInput(std::string_view uid);

    // --- Observation ---
    // Starts keeping the first output channel of the device, up to
    // `maxFrames` frames (later frames are not kept).
    bool recordOutput(std::string_view uid, std::size_t maxFrames);
    // What was kept so far.
    std::vector<float> recordedOutput(std::string_view uid) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ov
