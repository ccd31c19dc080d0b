/*
 * Turns one snapshot of server nodes into a device list, using functions that keep nothing between
 * calls. map() walks the nodes in order: commonValues() fills identity, rate and buffer size,
 * addInput() and addOutput() add a direction on top of that, and terminals and data sources are
 * derived from the port. A second pass then looks up the default devices among the finished ones.
 * Bus and port kind may be missing from a node, so those lookups try the explicit value first,
 * then weaker hints, and end in a neutral answer such as 0, unknown or nullopt.
 */
#include "PulseDeviceMapping.h"

#include "AudioSystem.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ov {

namespace {

using Kind = PulseNode::Kind;

// Lowers only A to Z and leaves other bytes alone, so the result does not depend on the process
// locale and UTF-8 text stays intact. That is enough here, as the words compared against are all
// ASCII.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// "device.bus" when set; else read from the bus path the server derives
// from udev ("pci-0000:00:1f.3", "pci-0000:00:14.0-usb-0:2:1.0",
// "platform-sound"); Bluetooth nodes often carry only their API.
std::string busOf(const PulseNode& node)
{
    const std::string bus = lowered(node.property("device.bus"));
    if (!bus.empty())
        return bus;
    const std::string path = lowered(node.property("device.bus_path"));
    // The USB test has to come before the PCI one. A USB card's path can begin with its host
    // controller, so "pci-0000:00:14.0-usb-0:2:1.0" would otherwise count as pci and be reported
    // as built in.
    if (contains(path, "-usb-") || path.starts_with("usb-"))
        return "usb";
    if (path.starts_with("pci-"))
        return "pci";
    if (path.starts_with("platform-"))
        return "platform";
    if (path.starts_with("/org/bluez") || lowered(node.property("device.api")) == "bluez5")
        return "bluetooth";
    // Empty means on no bus: transport() makes such a node virtual, and isLoopbackSink() requires
    // it.
    return {};
}

// The port's type as the server states it, else guessed from its name
// (servers before 14.0 and some PipeWire nodes leave the type unknown).
PulsePortType portType(const PulsePort& port)
{
    if (port.type != PulsePortType::unknown)
        return port.type;
    const std::string name = lowered(port.name);
    // The order settles names that hold two of these words: "headset-mic" must give headset, so
    // "mic" is tried later.
    if (contains(name, "headset"))
        return PulsePortType::headset;
    if (contains(name, "headphone"))
        return PulsePortType::headphones;
    if (contains(name, "hdmi"))
        return PulsePortType::hdmi;
    if (contains(name, "iec958") || contains(name, "spdif"))
        return PulsePortType::spdif;
    if (contains(name, "speaker"))
        return PulsePortType::speaker;
    if (contains(name, "mic"))
        return PulsePortType::microphone;
    if (contains(name, "line"))
        return PulsePortType::line;
    return PulsePortType::unknown;
}

// The port type, else the kind "device.form_factor" implies.
PulsePortType kindOf(const PulseNode& node)
{
    if (node.activePort) {
        const PulsePortType type = portType(*node.activePort);
        // A port whose name gives no clue either does not end the search; the form factor still
        // gets its turn.
        if (type != PulsePortType::unknown)
            return type;
    }
    const std::string form = lowered(node.property("device.form_factor"));
    if (form == "microphone" || form == "webcam")
        return PulsePortType::microphone;
    if (form == "headset" || form == "hands-free")
        return PulsePortType::headset;
    if (form == "headphone" || form == "headphones")
        return PulsePortType::headphones;
    if (form == "speaker")
        return PulsePortType::speaker;
    // "internal" tells where the device sits, not what it is, so the direction decides: a source
    // is a microphone, a sink a speaker.
    if (form == "internal")
        return node.kind == PulseNode::Kind::source ? PulsePortType::microphone : PulsePortType::speaker;
    return PulsePortType::unknown;
}

bool isHDMI(const PulseNode& node)
{
    if (node.activePort && portType(*node.activePort) == PulsePortType::hdmi)
        return true;
    // The profile name still identifies the output when there is no active port or its type is
    // something else.
    return contains(lowered(node.property("device.profile.name")), "hdmi");
}

bool isDisplayPortOnly(const PulseNode& node)
{
    if (!node.activePort)
        return false;
    const std::string description = lowered(node.activePort->description);
    // A description such as "HDMI / DisplayPort" holds both words and gives false, which leaves
    // the output to the HDMI test.
    return contains(description, "displayport") && !contains(description, "hdmi");
}

// Has to run before addInput() and addOutput(), which derive their latencies from the bufferFrames
// set here. At 48000 Hz that is 480 frames, so input latency becomes 480 and output latency 3 *
// 480 = 1440.
PulseDevice commonValues(const PulseNode& node)
{
    PulseDevice device;
    device.uid = node.name;
    device.name = node.description;
    device.modelUID = PulseDeviceMapping::modelUID(node);
    device.manufacturer = node.property("device.vendor.name");
    device.transport = PulseDeviceMapping::transport(node);
    device.rate = node.rate;
    device.bufferFrames = PulseDeviceMapping::fragmentFrames(node.rate);
    return device;
}

// Fills only the input side. For a loopback device `source` is the monitor, while uid, name, rate
// and buffer size remain those of the sink.
void addInput(PulseDevice& device, const PulseNode& source)
{
    device.inputChannels = source.channels;
    device.inputLatency = device.bufferFrames;
    device.sourceName = source.name;
    device.inputChannelMap = source.channelMap;
    if (source.decibelVolume)
        device.inputVolumeDb = source.volumeDb;
}

void addOutput(PulseDevice& device, const PulseNode& sink)
{
    device.outputChannels = sink.channels;
    device.outputLatency = PulseDeviceMapping::playbackFragments * device.bufferFrames;
    device.sinkName = sink.name;
    device.outputChannelMap = sink.channelMap;
}

} // namespace

std::uint32_t PulseDeviceMapping::fragmentFrames(double rate, double seconds)
{
    // Converting a NaN or a negative number to an unsigned integer is undefined, so such arguments
    // are answered with the minimum of one frame.
    if (!std::isfinite(rate) || rate <= 0 || !std::isfinite(seconds) || seconds <= 0)
        return 1;
    // The fraction is dropped: 22050 Hz * 0.010 s = 220.5 gives 220. The cap of 1e6 keeps the
    // conversion within 32 bits, even for an infinite product, and the floor turns 50 Hz * 0.010 s
    // = 0.5 into 1 rather than 0.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::min(rate * seconds, 1e6)));
}

std::uint32_t PulseDeviceMapping::transport(const PulseNode& node)
{
    const std::string bus = busOf(node);
    if (bus == "usb")
        return AudioTransport::usb;
    if (bus == "bluetooth")
        return AudioTransport::bluetooth;
    if (bus == "firewire" || bus == "ieee1394")
        return AudioTransport::fireWire;
    if (bus == "thunderbolt")
        return AudioTransport::thunderbolt;
    if (bus == "pci" || bus == "platform" || bus == "isa") {
        // DisplayPort is asked first because such an output may also have a port of type hdmi, and
        // isHDMI() would then claim it. Both tests apply to sinks only, so an input on the same
        // card stays built in.
        if (node.kind == Kind::sink && isDisplayPortOnly(node))
            return AudioTransport::displayPort;
        if (node.kind == Kind::sink && isHDMI(node))
            return AudioTransport::hdmi;
        return AudioTransport::builtIn;
    }
    // A bus this function does not list still means the node sits on some hardware; only a node
    // without a bus is virtual.
    if (!bus.empty())
        return AudioTransport::builtIn;
    return AudioTransport::virtualDevice;
}

std::uint32_t PulseDeviceMapping::inputTerminal(const PulseNode& source)
{
    const bool usb = busOf(source) == "usb";
    // kindOf() also reads the form factor, so a USB webcam without an active port still reports
    // the USB microphone code.
    switch (kindOf(source)) {
    case PulsePortType::microphone:
        return usb ? AudioTerminal::usbMicrophone : AudioTerminal::microphone;
    case PulsePortType::headset:
    case PulsePortType::handset:
        return usb ? 0x402u : AudioTerminal::headsetMicrophone;
    case PulsePortType::line:
        return usb ? 0x603u : AudioTerminal::line;
    default:
        return 0;
    }
}

std::uint32_t PulseDeviceMapping::outputTerminal(const PulseNode& sink)
{
    switch (kindOf(sink)) {
    case PulsePortType::speaker:
        return fourCharCode("spkr");
    case PulsePortType::headphones:
    case PulsePortType::headset:
    case PulsePortType::earpiece:
        return fourCharCode("hdph");
    case PulsePortType::line:
        return AudioTerminal::line;
    case PulsePortType::hdmi:
        return fourCharCode("hdmi");
    case PulsePortType::spdif:
        return fourCharCode("spdf");
    default:
        return 0;
    }
}

std::optional<std::uint32_t> PulseDeviceMapping::dataSource(const PulseNode& node)
{
    // Unlike the terminals, a data source describes a selectable port, so the form factor is not
    // consulted: a USB headset without a port has a terminal but no data source.
    if (!node.activePort)
        return std::nullopt;
    const PulsePort& port = *node.activePort;
    switch (portType(port)) {
    case PulsePortType::microphone:
        // The port name separates the two: "analog-input-internal-mic" gives 'imic', and any
        // microphone port without "internal" in its name gives 'emic'.
        return contains(lowered(port.name), "internal") ? fourCharCode("imic") : fourCharCode("emic");
    case PulsePortType::headset:
        return node.kind == Kind::source ? fourCharCode("hmic") : fourCharCode("hdpn");
    case PulsePortType::line:
        return fourCharCode("line");
    case PulsePortType::speaker:
        return fourCharCode("ispk");
    case PulsePortType::headphones:
        return fourCharCode("hdpn");
    case PulsePortType::hdmi:
        return fourCharCode("hdmi");
    case PulsePortType::spdif:
        return fourCharCode("spdf");
    default:
        return std::nullopt;
    }
}

std::string PulseDeviceMapping::modelUID(const PulseNode& node)
{
    const std::string product = node.property("device.product.name");
    // The product name is the part that cannot be missing: vendor and product ids alone give an
    // empty model uid, while a name without both ids is returned bare.
    if (product.empty())
        return {};
    const std::string vendorID = node.property("device.vendor.id");
    const std::string productID = node.property("device.product.id");
    if (vendorID.empty() || productID.empty())
        return product;
    return product + ":" + vendorID + ":" + productID;
}

bool PulseDeviceMapping::isLoopbackSink(const PulseNode& sink)
{
    // Without a monitor there is nothing to read the played audio back from, so the sink can only
    // be an output.
    if (sink.kind != Kind::sink || sink.monitorSourceName.empty())
        return false;
    const bool nullSink
        = contains(sink.driver, "module-null-sink") || sink.property("factory.name") == "support.null-audio-sink";
    const std::string deviceClass = sink.property("device.class");
    // The driver alone does not decide. A null sink that states another class or sits on a bus is
    // treated as an ordinary output, and its monitor is then not listed.
    return nullSink && (deviceClass.empty() || deviceClass == "abstract") && busOf(sink).empty();
}

PulseDeviceList PulseDeviceMapping::map(const PulseServerSnapshot& snapshot)
{
    PulseDeviceList list;
    // The result points into `snapshot`, so it must not outlive it. Null means the snapshot holds
    // no source of that name.
    auto sourceNamed = [&](const std::string& name) -> const PulseNode* {
        for (const PulseNode& node : snapshot.nodes)
            if (node.kind == Kind::source && node.name == name)
                return &node;
        return nullptr;
    };

    for (const PulseNode& node : snapshot.nodes) {
        if (node.kind == Kind::sink) {
            PulseDevice device = commonValues(node);
            addOutput(device, node);
            device.outputTerminal = outputTerminal(node);
            device.outputDataSource = dataSource(node);
            // A loopback sink whose monitor is absent from the snapshot stays a plain output, with
            // the terminal its port gave.
            const PulseNode* monitor = isLoopbackSink(node) ? sourceNamed(node.monitorSourceName) : nullptr;
            if (monitor) {
                // What is played into the sink comes back on its monitor,
                // as a line-level input.
                addInput(device, *monitor);
                device.inputTerminal = AudioTerminal::line;
                device.outputTerminal = AudioTerminal::line;
            }
            list.devices.push_back(std::move(device));
        } else if (node.monitorOfSinkName.empty()) {
            PulseDevice device = commonValues(node);
            addInput(device, node);
            device.inputTerminal = inputTerminal(node);
            device.inputDataSource = dataSource(node);
            list.devices.push_back(std::move(device));
        }
    }

    // Defaults are matched on sinkName and sourceName, not on uid, because a loopback device
    // carries two node names: with sink "loop" and monitor "loop.monitor", a default source of
    // "loop.monitor" gives the uid "loop". The empty checks matter since an output-only device has
    // no source name and would equal an empty default. A default source that is the monitor of an
    // ordinary sink matches no device, so defaultInputUID stays empty.
    for (const PulseDevice& device : list.devices) {
        if (!snapshot.defaultSinkName.empty() && device.sinkName == snapshot.defaultSinkName)
            list.defaultOutputUID = device.uid;
        if (!snapshot.defaultSourceName.empty() && device.sourceName == snapshot.defaultSourceName)
            list.defaultInputUID = device.uid;
    }
    return list;
}

} // namespace ov
