/*
 * Checks how PulseDeviceMapping turns the nodes of a server snapshot into a device list. The table
 * of cases looks at single nodes and the codes derived from their bus, port and form factor. The
 * other tests cover loopback detection and whole snapshots, where a null sink and its monitor
 * source merge into one device while monitors of other sinks disappear. Helpers build the nodes,
 * and a sink needs its monitor name before monitorOf() can derive the matching source from it.
 */
#include "PulseDeviceMapping.h"

#include "AudioSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace ov {
namespace {

using Kind = PulseNode::Kind;

// Turns a code into text so that a failed comparison shows 'imic' rather than a large integer.
// Zero, which the cases use for no terminal, prints as a bare 0.
std::string codeText(std::uint32_t code)
{
    if (code == 0)
        return "0";
    std::string text;
    // Starts at the highest byte, because a four-character code keeps its first letter there. A
    // byte outside printable ASCII becomes a question mark.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xff);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return "'" + text + "'";
}

// The defaults describe an ordinary hardware node: an ALSA driver, 48 kHz, one channel for a
// source and two for a sink. Tests overwrite what they need afterwards. No dB volume is set, so a
// node has none unless a test adds it.
PulseNode node(Kind kind, std::string name, std::map<std::string, std::string> properties,
    std::optional<PulsePort> port = std::nullopt)
{
    PulseNode n;
    n.kind = kind;
    n.name = std::move(name);
    // Copies the field, since the name parameter was moved from on the line before.
    n.description = n.name;
    n.driver = "module-alsa-card.c";
    n.rate = 48000;
    n.channels = kind == Kind::source ? 1 : 2;
    n.properties = std::move(properties);
    n.activePort = std::move(port);
    return n;
}

// One row of the table: a node and the three codes expected from it. An empty dataSource means
// that the node must report none, which is not the same as a code of 0.
struct CodeCase {
    const char* what;
    PulseNode node;
    std::uint32_t transport;
    std::uint32_t terminal; // input terminal for sources, output terminal for sinks
    std::optional<std::uint32_t> dataSource;
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe the
// parameter, so a failing case is reported by its sentence.
void PrintTo(const CodeCase& c, std::ostream* out)
{
    *out << c.what;
}

class PulseDeviceCodes : public testing::TestWithParam<CodeCase> { };

TEST_P(PulseDeviceCodes, TransportTerminalAndDataSourceFollowBusPortAndFormFactor)
{
    const CodeCase& c = GetParam();
    EXPECT_EQ(codeText(PulseDeviceMapping::transport(c.node)), codeText(c.transport));
    // The node's kind picks the function, which lets one terminal column serve both directions.
    const std::uint32_t terminal = c.node.kind == Kind::source ? PulseDeviceMapping::inputTerminal(c.node)
                                                               : PulseDeviceMapping::outputTerminal(c.node);
    EXPECT_EQ(codeText(terminal), codeText(c.terminal));
    EXPECT_EQ(PulseDeviceMapping::dataSource(c.node), c.dataSource);
}

// The rows vary which evidence is available. Without a bus property, the bus path or the API
// settles the transport, and a port of unknown type is still recognised by its name. More specific
// evidence beats the bus: an HDMI profile on a PCI card gives HDMI, not built-in. Form factor
// alone can give a terminal, but rows without a port expect no data source, and neither does the
// DisplayPort one.
INSTANTIATE_TEST_SUITE_P(Nodes, PulseDeviceCodes,
    testing::Values(
        CodeCase { "laptop internal microphone on the PCI codec",
            node(Kind::source, "alsa_input.pci-0000_00_1f.3.analog-stereo",
                { { "device.bus", "pci" }, { "device.form_factor", "internal" } },
                PulsePort { "analog-input-internal-mic", "Internal Microphone", PulsePortType::microphone }),
            AudioTransport::builtIn, AudioTerminal::microphone, fourCharCode("imic") },
        CodeCase { "headset jack microphone, port type unknown to an older server",
            node(Kind::source, "alsa_input.pci-0000_00_1f.3.analog-stereo", { { "device.bus", "pci" } },
                PulsePort { "analog-input-headset-mic", "Headset Microphone", PulsePortType::unknown }),
            AudioTransport::builtIn, AudioTerminal::headsetMicrophone, fourCharCode("hmic") },
        CodeCase { "USB microphone without ports reports the USB microphone terminal",
            node(Kind::source, "alsa_input.usb-RODE_NT-USB-00.mono-fallback",
                { { "device.bus", "usb" }, { "device.form_factor", "microphone" } }),
            AudioTransport::usb, AudioTerminal::usbMicrophone, std::nullopt },
        CodeCase { "USB headset microphone found only by its bus path",
            node(Kind::source, "alsa_input.usb-Logitech_Headset-00.mono-fallback",
                { { "device.bus_path", "pci-0000:00:14.0-usb-0:2:1.0" }, { "device.form_factor", "headset" } }),
            AudioTransport::usb, 0x402, std::nullopt },
        CodeCase { "Bluetooth headset microphone known only by its API",
            node(Kind::source, "bluez_input.00_1B_66_AA_BB_CC.0",
                { { "device.api", "bluez5" }, { "device.form_factor", "headset" } }),
            AudioTransport::bluetooth, AudioTerminal::headsetMicrophone, std::nullopt },
        CodeCase { "line input of a FireWire interface",
            node(Kind::source, "firewire_input", { { "device.bus", "firewire" } },
                PulsePort { "analog-input-linein", "Line In", PulsePortType::line }),
            AudioTransport::fireWire, AudioTerminal::line, fourCharCode("line") },
        CodeCase { "built-in speakers",
            node(Kind::sink, "alsa_output.pci-0000_00_1f.3.analog-stereo", { { "device.bus", "pci" } },
                PulsePort { "analog-output-speaker", "Speakers", PulsePortType::speaker }),
            AudioTransport::builtIn, fourCharCode("spkr"), fourCharCode("ispk") },
        CodeCase { "built-in headphone jack",
            node(Kind::sink, "alsa_output.pci-0000_00_1f.3.analog-stereo", { { "device.bus", "pci" } },
                PulsePort { "analog-output-headphones", "Headphones", PulsePortType::headphones }),
            AudioTransport::builtIn, fourCharCode("hdph"), fourCharCode("hdpn") },
        CodeCase { "HDMI output of the graphics card by its profile",
            node(Kind::sink, "alsa_output.pci-0000_01_00.1.hdmi-stereo",
                { { "device.bus", "pci" }, { "device.profile.name", "hdmi-stereo" } }),
            AudioTransport::hdmi, 0, std::nullopt },
        CodeCase { "DisplayPort-only output port",
            node(Kind::sink, "alsa_output.platform-dp", { { "device.bus", "platform" } },
                PulsePort { "dp-output-0", "DisplayPort", PulsePortType::other }),
            AudioTransport::displayPort, 0, std::nullopt },
        CodeCase { "USB headphones by form factor",
            node(Kind::sink, "alsa_output.usb-headphones",
                { { "device.bus", "usb" }, { "device.form_factor", "headphones" } }),
            AudioTransport::usb, fourCharCode("hdph"), std::nullopt },
        CodeCase { "an echo-cancelling filter source on no bus",
            node(Kind::source, "echo-cancel-source", { { "device.class", "filter" } }), AudioTransport::virtualDevice,
            0, std::nullopt }));

// The name is copied into node() rather than moved, because the monitor name is built from it
// afterwards: "odd" gives "odd.monitor".
PulseNode nullSink(std::string name, std::string description, std::map<std::string, std::string> properties = {})
{
    PulseNode sink = node(Kind::sink, name, std::move(properties));
    sink.driver = "module-null-sink.c";
    sink.description = std::move(description);
    sink.monitorSourceName = name + ".monitor";
    // emplace() leaves an existing key alone, so a device class handed in by the caller wins over
    // this default.
    sink.properties.emplace("device.class", "abstract");
    return sink;
}

// Uses the sink's monitor name as its own and points back to the sink by name, so the two refer to
// each other. The sink's monitorSourceName must be filled in before this is called.
PulseNode monitorOf(const PulseNode& sink)
{
    PulseNode monitor = node(Kind::source, sink.monitorSourceName, { { "device.class", "monitor" } });
    monitor.driver = sink.driver;
    // Replaces the single channel that node() gives a source, so that a stereo sink's monitor
    // matches the two volumes below.
    monitor.channels = sink.channels;
    monitor.monitorOfSinkName = sink.name;
    monitor.decibelVolume = true;
    monitor.volumeDb = { 0.0, -6.0 };
    return monitor;
}

// The pointer refers into the list and is good only while that list lives unchanged. A null result
// is an answer as well: it is how a test sees that a node was left out.
const PulseDevice* find(const PulseDeviceList& list, const std::string& uid)
{
    for (const PulseDevice& device : list.devices)
        if (device.uid == uid)
            return &device;
    return nullptr;
}

TEST(PulseDeviceMapping, NullSinkAndItsMonitorAreOneDuplexLoopbackWhileOtherMonitorsAreHidden)
{
    PulseServerSnapshot snapshot;
    const PulseNode loopback = nullSink("BlackHole2ch_UID", "BlackHole 2ch");
    PulseNode speakers = node(Kind::sink, "alsa_output.pci.analog-stereo", { { "device.bus", "pci" } },
        PulsePort { "analog-output-speaker", "Speakers", PulsePortType::speaker });
    // Set before the snapshot is filled, since monitorOf(speakers) below reads it.
    speakers.monitorSourceName = "alsa_output.pci.analog-stereo.monitor";
    PulseNode microphone
        = node(Kind::source, "alsa_input.usb-mic", { { "device.bus", "usb" }, { "device.form_factor", "microphone" } });
    // The flag goes together with the values: a source without it ends up with no input volume.
    microphone.decibelVolume = true;
    microphone.volumeDb = { -12.0 };
    snapshot.nodes = { loopback, speakers, monitorOf(loopback), monitorOf(speakers), microphone };
    snapshot.defaultSinkName = speakers.name;
    snapshot.defaultSourceName = loopback.monitorSourceName;

    const PulseDeviceList list = PulseDeviceMapping::map(snapshot);

    // Five nodes become three devices: the null sink absorbs its monitor, the speakers' monitor is
    // dropped, and the USB microphone stands alone.
    ASSERT_EQ(list.devices.size(), 3u);
    const PulseDevice* blackHole = find(list, "BlackHole2ch_UID");
    ASSERT_NE(blackHole, nullptr);
    EXPECT_EQ(blackHole->name, "BlackHole 2ch");
    EXPECT_EQ(blackHole->inputChannels, 2u);
    EXPECT_EQ(blackHole->outputChannels, 2u);
    EXPECT_EQ(blackHole->transport, AudioTransport::virtualDevice);
    // The merged device takes its uid from the sink but keeps both node names, one for playing and
    // one for recording. Its input volume comes from the monitor.
    EXPECT_EQ(blackHole->sinkName, "BlackHole2ch_UID");
    EXPECT_EQ(blackHole->sourceName, "BlackHole2ch_UID.monitor");
    EXPECT_EQ(blackHole->inputVolumeDb, (std::vector<double> { 0.0, -6.0 }));
    EXPECT_EQ(find(list, "alsa_output.pci.analog-stereo.monitor"), nullptr);
    // Hiding the monitor must not leave input channels behind on the speakers.
    EXPECT_EQ(find(list, "alsa_output.pci.analog-stereo")->inputChannels, 0u);
    EXPECT_EQ(find(list, "alsa_input.usb-mic")->inputVolumeDb, (std::vector<double> { -12.0 }));
    // A loopback monitor as the default source makes the loopback the
    // default input; the speakers' hidden monitor would make none.
    EXPECT_EQ(list.defaultInputUID, "BlackHole2ch_UID");
    EXPECT_EQ(list.defaultOutputUID, "alsa_output.pci.analog-stereo");
    // Only the default source changes. The nodes stay the same, so the different result comes from
    // that name alone.
    snapshot.defaultSourceName = speakers.monitorSourceName;
    EXPECT_EQ(PulseDeviceMapping::map(snapshot).defaultInputUID, "");
}

TEST(PulseDeviceMapping, OnlyVirtualNullSinksAreLoopbacks)
{
    // PipeWire's null sink has another driver name and no device class, so the factory name has to
    // identify it.
    PulseNode pipeWireNull = node(Kind::sink, "pw-null", { { "factory.name", "support.null-audio-sink" } });
    pipeWireNull.driver = "PipeWire";
    pipeWireNull.monitorSourceName = "pw-null.monitor";
    // The driver and the abstract class still say null sink here; the bus property alone must rule
    // it out.
    PulseNode dressedAsHardware = nullSink("test-headphones", "Test Headphones", { { "device.bus", "usb" } });
    PulseNode filterBus = nullSink("signal", "Signal Bus");
    // Assigned by key because nullSink() has already stored "abstract", which another emplace()
    // would leave in place.
    filterBus.properties["device.class"] = "filter";
    PulseNode withoutMonitor = nullSink("odd", "Odd");
    // A loopback is recorded through its monitor, so a null sink that names none cannot count as
    // one.
    withoutMonitor.monitorSourceName.clear();

    EXPECT_TRUE(PulseDeviceMapping::isLoopbackSink(nullSink("BlackHole2ch_UID", "BlackHole 2ch")));
    EXPECT_TRUE(PulseDeviceMapping::isLoopbackSink(pipeWireNull));
    EXPECT_FALSE(PulseDeviceMapping::isLoopbackSink(dressedAsHardware));
    EXPECT_FALSE(PulseDeviceMapping::isLoopbackSink(filterBus));
    EXPECT_FALSE(PulseDeviceMapping::isLoopbackSink(withoutMonitor));
    EXPECT_FALSE(PulseDeviceMapping::isLoopbackSink(node(Kind::sink, "alsa", { { "device.bus", "pci" } })));
}

// Covers the values that follow from the rate and the USB properties. The second device has a
// product name but no vendor or product id, to show how the model text shortens.
TEST(PulseDeviceMapping, SteadyValuesDescribeOurStreamsAndTheUSBModel)
{
    PulseServerSnapshot snapshot;
    PulseNode earPods = node(Kind::source, "alsa_input.usb-Apple_EarPods",
        { { "device.bus", "usb" }, { "device.vendor.name", "Apple, Inc." }, { "device.vendor.id", "05ac" },
            { "device.product.name", "EarPods" }, { "device.product.id", "110b" } });
    earPods.rate = 44100;
    PulseNode nameless
        = node(Kind::sink, "alsa_output.usb-x", { { "device.bus", "usb" }, { "device.product.name", "Speaker" } });
    snapshot.nodes = { nameless, earPods };

    const PulseDeviceList list = PulseDeviceMapping::map(snapshot);
    const PulseDevice* input = find(list, earPods.name);
    ASSERT_NE(input, nullptr);
    // Product name, vendor id and product id joined by colons. With both ids missing, the other
    // device's model is the product name alone, without trailing colons.
    EXPECT_EQ(input->modelUID, "EarPods:05ac:110b");
    EXPECT_EQ(input->manufacturer, "Apple, Inc.");
    EXPECT_EQ(input->rate, 44100.0);
    // A fragment is a hundredth of a second: 44100 / 100 = 441 frames here, and 480 at 48000.
    // Input latency is one fragment.
    EXPECT_EQ(input->bufferFrames, 441u);
    EXPECT_EQ(input->inputLatency, 441u);
    EXPECT_EQ(input->outputLatency, 0u);
    EXPECT_TRUE(input->inputVolumeDb.empty()); // no dB volume flag
    const PulseDevice* output = find(list, nameless.name);
    EXPECT_EQ(output->modelUID, "Speaker");
    EXPECT_EQ(output->bufferFrames, 480u);
    // Output latency is three fragments, 3 x 480 = 1440, where input counts one.
    EXPECT_EQ(output->outputLatency, 1440u);
    // A rate of zero or NaN still has to give one frame, so a buffer size is never zero and the
    // NaN is not carried into an integer.
    EXPECT_EQ(PulseDeviceMapping::fragmentFrames(0), 1u);
    EXPECT_EQ(PulseDeviceMapping::fragmentFrames(std::nan("")), 1u);
}

} // namespace
} // namespace ov
