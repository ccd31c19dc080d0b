/*
 * Reads the server's sinks, sources and defaults through libpulse's asynchronous calls and writes
 * source volumes back. Each public method takes the connection's lock, starts a request and waits
 * on it, while a callback copies the answer into a local object passed as userdata. The callbacks
 * copy everything because the server's structures are valid only during the call. Names,
 * descriptions and properties pass through shown() on the way in, and PulseDeviceMapping later
 * works on the copies alone.
 */
#include "PulseIntrospection.h"

#include "ShownText.h"

#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/volume.h>

#include <array>
#include <cmath>
#include <limits>

namespace ov {

namespace {

// Every text the server hands over was chosen by one of its clients: any
// program of the user can name a device "Evil<line feed>Orvane Mic | UID=…"
// with escape sequences in it. Control characters and bidirectional
// overrides become visible here, once, so that no report line, terminal
// or window further on shows them raw; 256 characters are more than any
// real device name needs.
constexpr std::size_t kMaxTextCharacters = 256;

// Null becomes an empty string, which the mapping code reads as "not set". Node names and the
// fields that refer to them, such as monitor and default names, all go through here, so they can
// still be compared with each other.
std::string shown(const char* value)
{
    return value ? visibleText(value, kMaxTextCharacters) : std::string();
}

// The proplist entries PulseNode keeps.
constexpr std::array kKeptProperties = {
    "device.bus",
    "device.bus_path",
    "device.class",
    "device.form_factor",
    "device.api",
    "device.vendor.name",
    "device.vendor.id",
    "device.product.name",
    "device.product.id",
    "device.profile.name",
    "factory.name",
};

// Unknown and other are kept apart on purpose: an unknown type lets the mapping guess from the
// port's name, while a type the server does state but this switch does not list becomes other and
// is not guessed at.
PulsePortType portType(std::uint32_t type)
{
    switch (type) {
    case PA_DEVICE_PORT_TYPE_UNKNOWN:
        return PulsePortType::unknown;
    case PA_DEVICE_PORT_TYPE_SPEAKER:
        return PulsePortType::speaker;
    case PA_DEVICE_PORT_TYPE_HEADPHONES:
        return PulsePortType::headphones;
    case PA_DEVICE_PORT_TYPE_LINE:
        return PulsePortType::line;
    case PA_DEVICE_PORT_TYPE_MIC:
        return PulsePortType::microphone;
    case PA_DEVICE_PORT_TYPE_HEADSET:
        return PulsePortType::headset;
    case PA_DEVICE_PORT_TYPE_HANDSET:
        return PulsePortType::handset;
    case PA_DEVICE_PORT_TYPE_EARPIECE:
        return PulsePortType::earpiece;
    case PA_DEVICE_PORT_TYPE_SPDIF:
        return PulsePortType::spdif;
    case PA_DEVICE_PORT_TYPE_HDMI:
        return PulsePortType::hdmi;
    case PA_DEVICE_PORT_TYPE_USB:
        return PulsePortType::usb;
    case PA_DEVICE_PORT_TYPE_BLUETOOTH:
        return PulsePortType::bluetooth;
    default:
        return PulsePortType::other;
    }
}

// A template because libpulse has separate port structures for sinks and sources with the same
// field names. A node without an active port gives nullopt.
template <typename Port> std::optional<PulsePort> portOf(const Port* port)
{
    if (!port)
        return std::nullopt;
    return PulsePort { shown(port->name), shown(port->description), portType(port->type) };
}

// The fields sinks and sources share (pa_sink_info and pa_source_info
// name them alike).
template <typename Info> PulseNode nodeFrom(const Info& info, PulseNode::Kind kind, bool decibelVolume)
{
    PulseNode node;
    node.kind = kind;
    node.index = info.index;
    node.name = shown(info.name);
    node.description = shown(info.description);
    node.driver = shown(info.driver);
    node.rate = info.sample_spec.rate;
    node.channels = info.sample_spec.channels;
    std::array<char, PA_CHANNEL_MAP_SNPRINT_MAX> text {};
    pa_channel_map_snprint(text.data(), text.size(), &info.channel_map);
    node.channelMap = text.data();
    // One entry per channel, in the server's channel order: PA_VOLUME_NORM gives 0 dB and the
    // muted level minus infinity. setSourceVolume() turns that infinity back into the muted level,
    // so silence survives a round trip.
    for (std::uint8_t channel = 0; channel < info.volume.channels; ++channel) {
        const pa_volume_t value = info.volume.values[channel];
        node.volumeDb.push_back(
            value == PA_VOLUME_MUTED ? -std::numeric_limits<double>::infinity() : pa_sw_volume_to_dB(value));
    }
    node.decibelVolume = decibelVolume;
    node.activePort = portOf(info.active_port);
    for (const char* key : kKeptProperties) {
        // An entry that is missing or is not text gives null and leaves no key behind.
        if (const char* value = pa_proplist_gets(info.proplist, key))
            node.properties[key] = shown(value);
    }
    return node;
}

// What the callbacks fill during one snapshot. Sources are collected apart and appended at the
// end, so the finished list holds all sinks first and then all sources.
struct Reading {
    PulseServerSnapshot snapshot;
    std::vector<PulseNode> sources;
};

void sinkArrived(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    // libpulse calls this once per sink and then once more with eol nonzero, positive at the end
    // of the list and negative on an error; that last call carries no sink to read.
    if (eol || !info)
        return;
    PulseNode node = nodeFrom(*info, PulseNode::Kind::sink, (info->flags & PA_SINK_DECIBEL_VOLUME) != 0);
    node.monitorSourceName = shown(info->monitor_source_name);
    static_cast<Reading*>(userdata)->snapshot.nodes.push_back(std::move(node));
}

void sourceArrived(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    // The closing call of the source list, as in sinkArrived().
    if (eol || !info)
        return;
    PulseNode node = nodeFrom(*info, PulseNode::Kind::source, (info->flags & PA_SOURCE_DECIBEL_VOLUME) != 0);
    node.monitorOfSinkName = shown(info->monitor_of_sink_name);
    static_cast<Reading*>(userdata)->sources.push_back(std::move(node));
}

void serverArrived(pa_context*, const pa_server_info* info, void* userdata)
{
    // Null means the request failed. The default names then stay empty, which the mapping reads as
    // no default.
    if (!info)
        return;
    auto* reading = static_cast<Reading*>(userdata);
    reading->snapshot.defaultSinkName = shown(info->default_sink_name);
    reading->snapshot.defaultSourceName = shown(info->default_source_name);
}

void describeServer(pa_context*, const pa_server_info* info, void* userdata)
{
    if (!info)
        return;
    auto* description = static_cast<std::string*>(userdata);
    *description = shown(info->server_name) + " " + shown(info->server_version);
}

void storeSuccess(pa_context*, int success, void* userdata)
{
    *static_cast<int*>(userdata) = success;
}

} // namespace

std::optional<PulseServerSnapshot> PulseIntrospection::snapshot(PulseConnection& connection)
{
    Reading reading;
    PulseConnection::Lock lock(connection);
    // The context is fetched only once the lock is held, and the lock then stays held across all
    // three requests.
    pa_context* context = connection.context();
    // The server answers requests in order, so the three readings describe
    // one moment unless an event falls between them; that event triggers
    // another snapshot.
    if (!connection.wait(pa_context_get_server_info(context, &serverArrived, &reading))
        || !connection.wait(pa_context_get_sink_info_list(context, &sinkArrived, &reading))
        || !connection.wait(pa_context_get_source_info_list(context, &sourceArrived, &reading)))
        return std::nullopt;
    // Reached only when all three waits succeeded; a failure at any of them returns nullopt rather
    // than a partial list, which would look like devices having vanished.
    for (PulseNode& source : reading.sources)
        reading.snapshot.nodes.push_back(std::move(source));
    return reading.snapshot;
}

std::string PulseIntrospection::serverDescription(PulseConnection& connection)
{
    std::string description;
    PulseConnection::Lock lock(connection);
    // A failed request gives an empty string, and so does an answer without server info, since
    // describeServer() then leaves the text untouched.
    if (!connection.wait(pa_context_get_server_info(connection.context(), &describeServer, &description)))
        return {};
    return description;
}

ov_status PulseIntrospection::setSourceVolume(
    PulseConnection& connection, const std::string& sourceName, const std::vector<double>& channelDb)
{
    // pa_cvolume holds a fixed array of PA_CHANNELS_MAX values, so a longer list would write past
    // its end, and a volume with no channels is not valid.
    if (channelDb.empty() || channelDb.size() > PA_CHANNELS_MAX)
        return kOVStatusParamErr;
    pa_cvolume volume;
    pa_cvolume_init(&volume);
    // Set after pa_cvolume_init(), which resets the structure and would wipe the count.
    volume.channels = static_cast<std::uint8_t>(channelDb.size());
    for (std::size_t channel = 0; channel < channelDb.size(); ++channel) {
        const double db = channelDb[channel];
        // Any value that is not finite mutes its channel, so NaN and plus infinity end in silence
        // rather than in a loud level. 0 dB becomes PA_VOLUME_NORM.
        volume.values[channel] = std::isfinite(db) ? pa_sw_volume_from_dB(db) : PA_VOLUME_MUTED;
    }
    // Starts as failure, so only an explicit success from storeSuccess() counts. The two errors
    // stay distinct: a wait that fails gives kOVStatusBadDevice, while a request that completes
    // without success gives the connection's last status.
    int succeeded = 0;
    PulseConnection::Lock lock(connection);
    if (!connection.wait(pa_context_set_source_volume_by_name(
            connection.context(), sourceName.c_str(), &volume, &storeSuccess, &succeeded)))
        return kOVStatusBadDevice;
    return succeeded ? kOVStatusNoError : connection.lastStatus();
}

} // namespace ov
