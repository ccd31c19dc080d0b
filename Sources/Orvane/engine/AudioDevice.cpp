/*
 * Decides from the fields of an AudioDevice what the device may be used for, without asking the
 * audio system. On the microphone side, three narrow rules for known kinds of device and one
 * general rule by transport lead to isPhysicalMicrophone, and isUsableMicrophone adds the limits
 * needed to open it. On the routing side, canRoute accepts either the app's own input in its exact
 * form or another virtual device with both directions. Text comparisons mostly ignore case, and a
 * refusal by name comes before the microphone rules.
 */
#include "AudioDevice.h"

#include "AudioSystem.h"
#include "DeviceText.h"

#include <array>
#include <cmath>

namespace ov {

namespace {

// A list of what is accepted: a transport that is missing here, such as a virtual one, does not
// count as physical.
constexpr std::array kPhysicalTransports {
    AudioTransport::builtIn,
    AudioTransport::usb,
    AudioTransport::pci,
    AudioTransport::fireWire,
    AudioTransport::bluetooth,
    AudioTransport::bluetoothLE,
    AudioTransport::avb,
    AudioTransport::thunderbolt,
    AudioTransport::continuityWired,
    AudioTransport::continuityWireless,
};

bool isPhysicalTransport(std::uint32_t transport)
{
    for (std::uint32_t physical : kPhysicalTransports)
        if (transport == physical)
            return true;
    return false;
}

// Both limits are included, and a NaN or infinite rate is refused.
bool rateIsUsable(double rate)
{
    return std::isfinite(rate) && rate >= 8000 && rate <= 192000;
}

// A size of 0 is refused, and so is 8193.
bool bufferIsUsable(std::uint32_t frames)
{
    return frames >= 1 && frames <= 8192;
}

// What every capture device must have before any specific rule applies.
bool captureBasics(const AudioDevice& device)
{
    return device.inputs >= 1 && device.inputs <= 32 && device.alive && !device.uid.empty() && rateIsUsable(device.rate)
        && bufferIsUsable(device.bufferFrames) && !device.ownedInput;
}

bool namesOrvaneOrBlackHole(std::string_view text)
{
    return containsIgnoringCase(text, "orvane") || containsIgnoringCase(text, "blackhole");
}

} // namespace

// The UID prefix is compared exactly, case included, unlike the other text rules. The letter
// outside ASCII is written as an escape so that the match does not depend on how the source file
// is encoded.
bool AudioDevice::isRodeMicrophone() const
{
    return transport == AudioTransport::usb && captureBasics(*this)
        && uid.starts_with("AppleUSBAudioEngine:R\u00D8DE:R\u00D8DE NT-USB+:");
}

// Goes by the start of the model UID in lower case, not by the device's name.
bool AudioDevice::isEarPodsMicrophone() const
{
    return transport == AudioTransport::usb && captureBasics(*this) && !namesOrvaneOrBlackHole(uid)
        && lowercased(modelUID).starts_with("earpods:05ac:");
}

// The built-in transport alone is not enough: the input terminal must also be one of the
// microphone types, so a built-in line input does not match.
bool AudioDevice::isBuiltInMicrophone() const
{
    const bool microphoneTerminal = inputTerminalType == AudioTerminal::microphone
        || inputTerminalType == AudioTerminal::usbMicrophone || inputTerminalType == AudioTerminal::usbOmniMicrophone
        || inputTerminalType == AudioTerminal::usbMicrophoneArray;
    return microphoneTerminal && transport == AudioTransport::builtIn && !namesOrvaneOrBlackHole(uid)
        && captureBasics(*this);
}

// The order matters. The name and UID exclusions come first and overrule even the three specific
// rules. The Teams exclusion comes last and applies only to devices accepted by their transport
// alone.
bool AudioDevice::isPhysicalMicrophone() const
{
    if (ownedInput)
        return false;
    for (std::string_view word : { "orvane", "blackhole", "loopback" })
        if (containsIgnoringCase(name, word) || containsIgnoringCase(uid, word))
            return false;
    if (isBuiltInMicrophone() || isRodeMicrophone() || isEarPodsMicrophone())
        return true;
    if (inputs < 1 || !isPhysicalTransport(transport))
        return false;
    return !containsIgnoringCase(name, "Teams");
}

// The general rule for physical devices does not look at the state, rate or buffer. A USB
// microphone that is no longer alive is therefore still physical but not usable.
bool AudioDevice::isUsableMicrophone() const
{
    return isPhysicalMicrophone() && alive && !uid.empty() && rateIsUsable(rate) && inputs <= 32
        && bufferIsUsable(bufferFrames);
}

// All properties must match exactly, including two inputs, no outputs and 48,000 Hz.
bool AudioDevice::isExactOwnedInput() const
{
    return ownedInput && alive && uid == ownedInputUID && inputs == 2 && outputs == 0 && rate == 48000
        && transport == AudioTransport::virtualDevice;
}

// A device marked as owned must match exactly and has no second chance under the general rule. One
// that carries the owned UID without the mark is refused.
bool AudioDevice::canRoute() const
{
    if (ownedInput)
        return isExactOwnedInput();
    return uid != ownedInputUID && alive && inputs >= 1 && outputs >= 1 && transport == AudioTransport::virtualDevice
        && !containsIgnoringCase(name, "Teams");
}

// Two NaN rates count as equal; otherwise a device with an unknown rate would differ from its own
// copy. A field added to the struct has to be added here too, or changes to it go unnoticed.
bool operator==(const AudioDevice& a, const AudioDevice& b)
{
    const bool sameRate = a.rate == b.rate || (std::isnan(a.rate) && std::isnan(b.rate));
    return a.id == b.id && a.uid == b.uid && a.name == b.name && a.inputs == b.inputs && a.outputs == b.outputs
        && sameRate && a.transport == b.transport && a.alive == b.alive && a.bufferFrames == b.bufferFrames
        && a.inputLatency == b.inputLatency && a.outputLatency == b.outputLatency && a.outputSource == b.outputSource
        && a.ownedInput == b.ownedInput && a.inputTerminalType == b.inputTerminalType && a.modelUID == b.modelUID
        && a.manufacturer == b.manufacturer;
}

// The form in which GoogleTest prints a device. Latencies, output source, model UID and
// manufacturer are left out, so two unequal devices can print the same text.
void PrintTo(const AudioDevice& device, std::ostream* out)
{
    *out << "AudioDevice{id=" << device.id << ", uid=\"" << device.uid << "\", name=\"" << device.name
         << "\", in=" << device.inputs << ", out=" << device.outputs << ", rate=" << device.rate
         << ", transport=" << device.transport << ", alive=" << device.alive << ", buffer=" << device.bufferFrames
         << ", owned=" << device.ownedInput << ", terminal=" << device.inputTerminalType << "}";
}

} // namespace ov
