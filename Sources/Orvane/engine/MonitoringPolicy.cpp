/*
 * Sorts an output device into one of three listening classes from its state, transport, name and
 * UID. The checks run from hard refusals to the headphone match, and the first that applies
 * decides. A device that passes every refusal without a known headphone word is left to the user.
 */
#include "MonitoringPolicy.h"

#include "AudioSystem.h"
#include "DeviceText.h"

#include <array>
#include <string_view>

namespace ov {

namespace {

// The continuity-camera transports are not accepted for monitoring.
constexpr std::array kMonitorTransports {
    AudioTransport::builtIn,
    AudioTransport::usb,
    AudioTransport::pci,
    AudioTransport::fireWire,
    AudioTransport::bluetooth,
    AudioTransport::bluetoothLE,
    AudioTransport::avb,
    AudioTransport::thunderbolt,
};

// Plain case-sensitive substring search, so the words must be lowercase like the text; a word
// inside a longer one also matches.
template <std::size_t N> bool containsAny(const std::string& lowered, const std::array<std::string_view, N>& words)
{
    for (std::string_view word : words)
        if (lowered.find(word) != std::string::npos)
            return true;
    return false;
}

} // namespace

MonitorEligibility MonitoringPolicy::classify(const AudioDevice& device)
{
    if (!device.alive || device.outputs < 1)
        return MonitorEligibility::notAllowed;
    bool knownTransport = false;
    for (std::uint32_t transport : kMonitorTransports)
        knownTransport = knownTransport || device.transport == transport;
    if (!knownTransport)
        return MonitorEligibility::notAllowed;
    const std::string name = lowercased(device.name);
    const std::string uid = lowercased(device.uid);
    static constexpr std::array<std::string_view, 8> kNotForEars { "speaker", "arena", "hdmi", "displayport", "teams",
        "blackhole", "orvane", "loopback" };
    static constexpr std::array<std::string_view, 3> kVirtualUIDs { "blackhole", "orvane", "loopback" };
    static constexpr std::array<std::string_view, 4> kHeadphones { "earpods", "airpods", "headphones", "headset" };
    // Refusals come before the headphone words: a device named "Headset Speaker" matches both
    // lists and is not allowed. The UID is searched only for the virtual device words, so
    // "speaker" or "hdmi" there refuses nothing.
    if (containsAny(name, kNotForEars) || containsAny(uid, kVirtualUIDs))
        return MonitorEligibility::notAllowed;
    if (containsAny(name, kHeadphones))
        return MonitorEligibility::headphones;
    // An empty name also ends here, unless the UID was refused.
    return MonitorEligibility::needsConfirmation;
}

void PrintTo(MonitorEligibility eligibility, std::ostream* out)
{
    // There is no default case: a value outside the enum prints nothing.
    switch (eligibility) {
    case MonitorEligibility::headphones:
        *out << "headphones";
        return;
    case MonitorEligibility::needsConfirmation:
        *out << "needsConfirmation";
        return;
    case MonitorEligibility::notAllowed:
        *out << "notAllowed";
        return;
    }
}

} // namespace ov
