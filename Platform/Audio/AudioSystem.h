#pragma once
// The process's audio hardware, in the shape of a Core Audio HAL: objects
// with ids (the system object is 1), properties addressed by a four-character
// selector, a scope and an element, listeners on those properties, and
// input/output streams whose real-time callbacks carry host times.
//
// Two backends implement it: SimulatedAudioSystem (JSON fixture devices,
// generated signals, scripted loss and return) and the sound-server backend.
// Everything above Platform/ reads devices only through this interface, so
// both backends must serve the same property values:
//
//   selector  scope          value type           meaning
//   'dev#'    global (sys)   AudioObjectList      every device id
//   'dIn '    global (sys)   UInt32               default input device id
//   'dOut'    global (sys)   UInt32               default output device id
//   'uid '    global         String               stable device uid
//   'lnam'    global         String               device name
//   'muid'    global         String               model uid
//   'lmak'    global         String               manufacturer
//   'slay'    input/output   StreamConfiguration  channels per buffer
//   'nsrt'    global         Float64              nominal sample rate, Hz
//   'tran'    global         UInt32               transport four-char code
//   'livn'    global         UInt32               non-zero while alive
//   'fsiz'    global         UInt32               I/O buffer size, frames
//   'ltnc'    input/output   UInt32               device latency, frames
//   'saft'    input/output   UInt32               safety offset, frames
//   'ssrc'    input/output   UInt32               current data source code
//   'stm#'    input/output   AudioObjectList      stream ids of that scope
//   'term'    global (strm)  UInt32               a stream's terminal type
//   'vcdb'    input, elem    Float32              input volume, dB
//   'vdb#'    input, elem    ValueRange           input volume range, dB
//   custom    global         PropertyData         driver-defined bytes
//
// A property an object does not have answers kOVStatusUnknownProperty; an
// unknown object kOVStatusBadObject; a value of the wrong type for a write
// kOVStatusBadPropertySize. Property calls may run on any thread except an
// audio callback; they may block (a driver's custom property may take its
// time), so the engine's real-time paths never make them.

#include "StatusCodes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace ov {

using AudioObjectID = std::uint32_t;

// Four characters packed big-endian, as Core Audio spells its codes:
// fourCharCode("virt") == 0x76697274.
constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// The system object: owner of the device list and the default devices.
inline constexpr AudioObjectID kAudioSystemObjectID = 1;
// No object; also "no device" in the bridge's create call.
inline constexpr AudioObjectID kAudioObjectUnknown = 0;

namespace AudioScope {
inline constexpr std::uint32_t global = fourCharCode("glob");
inline constexpr std::uint32_t input = fourCharCode("inpt");
inline constexpr std::uint32_t output = fourCharCode("outp");
} // namespace AudioScope

// Element 0 is the main element; 1... are channels.
inline constexpr std::uint32_t kAudioElementMain = 0;

namespace AudioSelector {
inline constexpr std::uint32_t devices = fourCharCode("dev#");
inline constexpr std::uint32_t defaultInputDevice = fourCharCode("dIn ");
inline constexpr std::uint32_t defaultOutputDevice = fourCharCode("dOut");
inline constexpr std::uint32_t deviceUID = fourCharCode("uid ");
inline constexpr std::uint32_t name = fourCharCode("lnam");
inline constexpr std::uint32_t modelUID = fourCharCode("muid");
inline constexpr std::uint32_t manufacturer = fourCharCode("lmak");
inline constexpr std::uint32_t streamConfiguration = fourCharCode("slay");
inline constexpr std::uint32_t nominalSampleRate = fourCharCode("nsrt");
inline constexpr std::uint32_t transportType = fourCharCode("tran");
inline constexpr std::uint32_t deviceIsAlive = fourCharCode("livn");
inline constexpr std::uint32_t bufferFrameSize = fourCharCode("fsiz");
inline constexpr std::uint32_t latency = fourCharCode("ltnc");
inline constexpr std::uint32_t safetyOffset = fourCharCode("saft");
inline constexpr std::uint32_t dataSource = fourCharCode("ssrc");
inline constexpr std::uint32_t streams = fourCharCode("stm#");
inline constexpr std::uint32_t terminalType = fourCharCode("term");
inline constexpr std::uint32_t volumeDecibels = fourCharCode("vcdb");
inline constexpr std::uint32_t volumeRangeDecibels = fourCharCode("vdb#");
} // namespace AudioSelector

namespace AudioTransport {
inline constexpr std::uint32_t builtIn = fourCharCode("bltn");
inline constexpr std::uint32_t usb = fourCharCode("usb ");
inline constexpr std::uint32_t pci = fourCharCode("pci ");
inline constexpr std::uint32_t fireWire = fourCharCode("1394");
inline constexpr std::uint32_t bluetooth = fourCharCode("blue");
inline constexpr std::uint32_t bluetoothLE = fourCharCode("blea");
inline constexpr std::uint32_t avb = fourCharCode("eavb");
inline constexpr std::uint32_t thunderbolt = fourCharCode("thun");
inline constexpr std::uint32_t continuityWired = fourCharCode("ccwd");
inline constexpr std::uint32_t continuityWireless = fourCharCode("ccwl");
inline constexpr std::uint32_t hdmi = fourCharCode("hdmi");
inline constexpr std::uint32_t displayPort = fourCharCode("dprt");
inline constexpr std::uint32_t aggregate = fourCharCode("grup");
inline constexpr std::uint32_t virtualDevice = fourCharCode("virt");
} // namespace AudioTransport

// Input terminal types of a stream ('term').
namespace AudioTerminal {
inline constexpr std::uint32_t microphone = fourCharCode("micr");
inline constexpr std::uint32_t line = fourCharCode("line");
inline constexpr std::uint32_t headsetMicrophone = fourCharCode("hmic");
// USB audio class input terminal codes reported by USB devices.
inline constexpr std::uint32_t usbMicrophone = 0x201;
inline constexpr std::uint32_t usbOmniMicrophone = 0x205;
inline constexpr std::uint32_t usbMicrophoneArray = 0x206;
} // namespace AudioTerminal

struct PropertyAddress {
    std::uint32_t selector = 0;
    std::uint32_t scope = AudioScope::global;
    std::uint32_t element = kAudioElementMain;
    friend bool operator==(const PropertyAddress&, const PropertyAddress&) = default;
};

// Property value types (the C types Core Audio would hand out).
struct AudioObjectList {
    std::vector<AudioObjectID> ids;
    friend bool operator==(const AudioObjectList&, const AudioObjectList&) = default;
};
// One entry per buffer of the stream configuration: its channel count.
struct StreamConfiguration {
    std::vector<std::uint32_t> bufferChannels;
    friend bool operator==(const StreamConfiguration&, const StreamConfiguration&) = default;
};
struct ValueRange {
    double minimum = 0;
    double maximum = 0;
    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};
// A data object of a custom property: raw bytes.
struct PropertyData {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const PropertyData&, const PropertyData&) = default;
};

using PropertyValue = std::variant<std::uint32_t, float, double, std::string, AudioObjectList, StreamConfiguration,
    ValueRange, PropertyData>;

// Byte size Core Audio would report for a value: UInt32 and Float32 4,
// Float64 8, a string or data reference 8, an object list 4 per id, a
// stream configuration 8 + 16 per buffer, a range 16.
std::uint32_t propertyDataSize(const PropertyValue& value);

// --- Streams ------------------------------------------------------------

enum class StreamDirection { input, output };

// The device side of a stream: 32-bit float, non-interleaved, one buffer per
// channel.
struct StreamFormat {
    double sampleRate = 0;
    std::uint32_t channels = 0;
    friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
};

// Time of the first frame of a callback.
struct AudioTimeStamp {
    double hostSeconds = 0; // host clock (AudioSystem::hostSeconds)
    bool hostTimeValid = false; // false: hostSeconds carries nothing
    double sampleTime = 0; // frames since the stream started
};

// One non-interleaved channel buffer. `byteSize` is what the buffer holds
// now (4 bytes per frame); a null `data` is a buffer without storage.
struct AudioChannelBuffer {
    float* data = nullptr;
    std::uint32_t byteSize = 0;
};

// Handed to an input callback: copies the device's frames of this callback
// into the caller's buffers (one per device channel; extra buffers are left
// alone, missing ones skipped). Each buffer's byteSize must hold `frames`;
// returns 0 or the failure (kOVStatusBadDevice once the device vanished).
// Audio thread; RT safe.
class InputRenderer {
public:
    virtual ov_status render(std::span<AudioChannelBuffer> buffers, std::uint32_t frames) const = 0;

protected:
    ~InputRenderer() = default;
};

// Real-time callbacks. They run on the backend's audio thread and must not
// allocate, lock, log, touch Qt or wait. `frames` is what the device asks
// for in this period (its buffer size, which backends may vary).
using InputCallback
    = void (*)(void* context, const AudioTimeStamp& time, std::uint32_t frames, const InputRenderer& renderer);
// Must fill every buffer for `frames` frames; buffers arrive with whatever
// they held before.
using OutputCallback
    = void (*)(void* context, const AudioTimeStamp& time, std::uint32_t frames, std::span<AudioChannelBuffer> buffers);

struct StreamRequest {
    AudioObjectID device = kAudioObjectUnknown;
    StreamDirection direction = StreamDirection::input;
    void* context = nullptr;
    InputCallback onInput = nullptr; // input streams
    OutputCallback onOutput = nullptr; // output streams
};

// One open stream, made by AudioSystem::openStream. Created stopped;
// destroying it stops it first and, once the destructor returns, no
// callback runs any more. start() and stop() from any thread but the audio
// thread.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // The device-side format, fixed at open time.
    virtual StreamFormat format() const = 0;
    virtual ov_status start() = 0;
    // Once stop() returns no callback runs until the next start().
    virtual ov_status stop() = 0;
    virtual bool isRunning() const = 0;
    // 0 while healthy; the failure that ended the stream (kOVStatusBadDevice
    // when its device vanished), never cleared.
    virtual ov_status status() const = 0;
};

// --- The system -----------------------------------------------------------

// Called on the backend's notification thread (never an audio thread),
// with every address of the object that changed in one notification. It
// may call back into the system.
using PropertyListener = std::function<void(AudioObjectID object, std::span<const PropertyAddress> changed)>;
using PropertyListenerID = std::uint64_t;

class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    // --- Properties. Any thread but an audio callback. ---
    virtual bool hasProperty(AudioObjectID object, const PropertyAddress& address) = 0;
    // `qualifier`: optional bytes some properties take (Core Audio's
    // qualifier data); ignored by properties that take none.
    virtual ov_status getProperty(AudioObjectID object, const PropertyAddress& address,
        std::span<const std::uint8_t> qualifier, PropertyValue& value)
        = 0;
    virtual ov_status isPropertySettable(AudioObjectID object, const PropertyAddress& address, bool& settable) = 0;
    virtual ov_status setProperty(AudioObjectID object, const PropertyAddress& address, const PropertyValue& value) = 0;

    // --- Listeners. ---
    // Registers `listener` for one address of one object; `id` receives the
    // handle to remove it with. kOVStatusBadObject for an unknown object.
    virtual ov_status addPropertyListener(
        AudioObjectID object, const PropertyAddress& address, PropertyListener listener, PropertyListenerID& id)
        = 0;
    // Once this returns the listener is never called again (unless this runs
    // inside that very listener, which then finishes its call).
    virtual ov_status removePropertyListener(
        AudioObjectID object, const PropertyAddress& address, PropertyListenerID id)
        = 0;

    // --- Streams. ---
    // Opens a stopped stream on the device: the unit is made and bound to
    // the device, the device-side format read. kOVStatusBadDevice for a
    // missing or dead device, kOVStatusUnsupportedOperation when the device
    // has no channels in that direction, kOVStatusParamErr without the
    // direction's callback.
    virtual std::unique_ptr<AudioStream> openStream(const StreamRequest& request, ov_status& status) = 0;

    // --- Clock. ---
    // The host clock in seconds: CLOCK_MONOTONIC on real backends; the
    // simulated backend may run its own (faster or stepped) clock. Any
    // thread, RT safe.
    virtual double hostSeconds() const = 0;

    // --- Typed conveniences over getProperty/setProperty. A value of another
    // type than asked for answers kOVStatusBadPropertySize. ---
    ov_status readUInt32(AudioObjectID object, const PropertyAddress& address, std::uint32_t& out);
    ov_status readFloat32(AudioObjectID object, const PropertyAddress& address, float& out);
    ov_status readFloat64(AudioObjectID object, const PropertyAddress& address, double& out);
    ov_status readString(AudioObjectID object, const PropertyAddress& address, std::string& out);
    ov_status readObjectList(AudioObjectID object, const PropertyAddress& address, std::vector<AudioObjectID>& out);
    ov_status readStreamConfiguration(AudioObjectID object, const PropertyAddress& address, StreamConfiguration& out);
    ov_status readRange(AudioObjectID object, const PropertyAddress& address, ValueRange& out);
    // Byte size of the property's value (Core Audio's GetPropertyDataSize).
    ov_status readDataSize(AudioObjectID object, const PropertyAddress& address, std::uint32_t& size);

    // Custom data properties by selector (global scope, main element unless
    // given): the driver contract of the private microphone. A read whose
    // value is not a data object answers kOVStatusBadPropertySize.
    ov_status readData(AudioObjectID object, std::uint32_t selector, std::vector<std::uint8_t>& bytes,
        std::span<const std::uint8_t> qualifier = {});
    ov_status writeData(AudioObjectID object, std::uint32_t selector, std::span<const std::uint8_t> bytes);
};

} // namespace ov
