#pragma once
// What a SimulatedAudioSystem plays: its devices, what their inputs hear,
// and a script of device changes at given times. Read from a JSON fixture
// (format below) or built in code by tests.
//
// {
//   "defaultInput": "<uid>", "defaultOutput": "<uid>",        optional
//   "devices": [ {
//     "uid": "...", "name": "...",                              required
//     "manufacturer": "...", "modelUID": "...",                 optional, ""
//     "transport": "usb ",   four characters                    required
//     "rate": 48000,         Hz, 1...1000000                    required
//     "bufferFrames": 512,   frames per callback, 1...16384     optional, 512
//     "alive": true,                                            optional
//     "loopback": false,     output feeds the device's own input optional
//     "clockDriftPpm": 0,    the device clock's error, |x| < 10000 optional
//     "input": {                                                optional
//       "channels": 1, "terminal": "micr" | 513,                one stream
//       or "streams": [ {"channels": 1, "terminal": "micr"}, ... ],
//       "latency": 0, "safetyOffset": 0, "dataSource": "imic",  optional
//       "volume": {"element": 0, "decibels": -10, "minimum": -40,
//                  "maximum": 12, "writable": true}             optional
//     },
//     "output": { "channels": 2, "latency": 0, "safetyOffset": 0,
//                 "dataSource": "hdpn" },                       optional
//     "signal": {"kind": "sine", "frequency": 440, "level": 0.1}
//            | {"kind": "noise", "level": 0.05, "seed": 1}
//            | {"kind": "constant", "level": 0.25}
//            | {"kind": "silence"}
//            | {"kind": "wav", "path": "voice.wav", "level": 1}  optional
//   } ],
//   "events": [                                                 optional
//     {"at": 2.5, "device": "<uid>", "action": "remove"},
//     {"at": 4.0, "device": "<uid>", "action": "return"},
//     {"at": 6.0, "device": "<uid>", "action": "rate", "rate": 44100},
//     {"at": 8.0, "device": "<uid>", "action": "stall", "seconds": 0.5}
//   ]
// }
//
// Times of events are seconds of the simulated clock since the system was
// made. A relative WAV path is resolved against the fixture file's folder;
// it, like the fixture file, must name a regular file (a FIFO or a device
// would block the reader or never end).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// A fixture that cannot be used: the message names the field, such as
// "devices[1].rate: expected a number".
class FixtureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens `file` for reading without ever blocking on it: a FIFO, a device or
// anything else that is not a regular file is refused. Returns the open
// descriptor (the caller closes it); throws FixtureError whose message
// begins with `field` (or the file's name when `field` is empty).
int openFixtureFile(const std::filesystem::path& file, const std::string& field);

struct SimulatedSignal {
    enum class Kind { silence, sine, noise, constant, wav };
    Kind kind = Kind::silence;
    double frequency = 440; // Hz, sine only
    double level = 0.1; // linear peak (sine, constant), RMS-ish amplitude (noise), gain (wav)
    std::uint32_t seed = 1; // noise only
    std::filesystem::path path; // wav only, absolute once parsed
    std::string pathField; // wav only: the fixture field that named the file, for messages
};

struct SimulatedInputVolume {
    std::uint32_t element = 0; // 0 main, 1 first channel
    float decibels = 0;
    double minimum = -40;
    double maximum = 12;
    bool writable = true;
};

struct SimulatedStream {
    std::uint32_t channels = 1;
    std::uint32_t terminal = 0; // input streams only
};

struct SimulatedDeviceSpec {
    std::string uid;
    std::string name;
    std::string manufacturer;
    std::string modelUID;
    std::uint32_t transport = 0;
    double rate = 48000;
    std::uint32_t bufferFrames = 512;
    bool alive = true;
    bool loopback = false;
    double clockDriftPpm = 0;
    std::vector<SimulatedStream> inputStreams;
    std::vector<SimulatedStream> outputStreams;
    std::uint32_t inputLatency = 0;
    std::uint32_t inputSafetyOffset = 0;
    std::uint32_t outputLatency = 0;
    std::uint32_t outputSafetyOffset = 0;
    std::optional<std::uint32_t> inputDataSource;
    std::optional<std::uint32_t> outputDataSource;
    std::optional<SimulatedInputVolume> inputVolume;
    SimulatedSignal signal;

    std::uint32_t inputChannels() const;
    std::uint32_t outputChannels() const;
};

struct SimulatedEvent {
    enum class Action { remove, restore, rate, stall };
    double at = 0;
    std::string device;
    Action action = Action::remove;
    double value = 0; // rate in Hz, or stall seconds
};

struct SimulatedFixture {
    std::vector<SimulatedDeviceSpec> devices;
    std::string defaultInput;
    std::string defaultOutput;
    std::vector<SimulatedEvent> events;

    // Parses fixture text; relative WAV paths resolve against `baseFolder`.
    // Throws FixtureError naming the first bad field.
    static SimulatedFixture parse(std::string_view json, const std::filesystem::path& baseFolder = {});
    // Reads and parses a fixture file. Throws FixtureError.
    static SimulatedFixture load(const std::filesystem::path& file);
    // The fixture built into the program: a built-in microphone, a USB
    // headset, a built-in speaker and the "BlackHole2ch_UID" loopback.
    static SimulatedFixture defaultFixture();
    static std::string_view defaultFixtureText();
};

} // namespace ov
