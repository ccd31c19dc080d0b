/*
 * Turns the JSON description of simulated devices and scripted events into a checked
 * SimulatedFixture, or throws a FixtureError that names the offending field. Text from a file, a
 * caller or the built-in default ends in SimulatedFixture::parse, which first builds a JSON tree
 * and then walks it top down through readFixture, parseDevice and the parsers of the nested
 * objects. Those wrap a JSON object in an ObjectReader, which refuses unknown keys at once and
 * then converts fields with type and range checks. Devices are read before the defaults and
 * events, because these are checked against the uids collected on the way. JsonPathTracker serves
 * the first step, where no tree exists yet to take a field name from.
 */
#include "SimulatedFixture.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <set>
#include <sstream>

namespace ov {

namespace {

using Json = nlohmann::json;

// The include has to expand to an expression that can initialise the view, as it stands between
// the equals sign and the semicolon. A constexpr view refers to static storage, so
// defaultFixtureText() can hand it out without a lifetime concern.
constexpr std::string_view kDefaultFixtureText =
#include "DefaultFixtureText.inc"
    ;

// Largest values a fixture may give; beyond them a typo is more likely than
// an intent. Rates and channel counts outside what the engine accepts stay
// possible so that fixtures can exercise its refusals.
constexpr double kMaximumRate = 1'000'000; // Hz
constexpr std::uint32_t kMaximumChannels = 64; // per stream
// parseInput spells this limit out as 64 in its message, so the two have to change together.
constexpr std::uint32_t kMaximumStreams = 64; // per direction
constexpr std::uint32_t kMaximumBufferFrames = 16384;
constexpr double kMaximumDriftPpm = 10'000; // 1 %

// Does not return, which lets code() end on a call to it and lets callers use a value right after
// the check that guards it.
[[noreturn]] void fail(const std::string& field, const std::string& problem)
{
    throw FixtureError(field + ": " + problem);
}

// One JSON object with the path that names it in messages.
class ObjectReader {
public:
    // Checking the keys here means a misspelt optional field is reported instead of silently
    // taking its default. `known` is read during construction and not kept, so a braced list at
    // the call is enough.
    ObjectReader(const Json& json, std::string path, std::initializer_list<std::string_view> known)
        : json_(json)
        , path_(std::move(path))
    {
        // The root object has an empty path, so its own errors are reported under the name
        // "fixture".
        if (!json_.is_object())
            fail(path_.empty() ? "fixture" : path_, "expected an object");
        for (const auto& [key, value] : json_.items()) {
            bool listed = false;
            for (std::string_view name : known)
                listed = listed || name == key;
            if (!listed)
                fail(field(key), "unknown field");
        }
    }

    std::string field(std::string_view key) const
    {
        // "rate" under "devices[0]" gives "devices[0].rate"; "events" under the root's empty path
        // stays "events", without a leading dot.
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }

    // True also for a key whose value is null, so an explicit null does not count as absent: it
    // goes on to the type check and fails there.
    bool has(std::string_view key) const { return json_.contains(key); }
    const Json& at(std::string_view key) const { return json_.at(key); }

    // The field's value; null when it is absent and `optional`.
    const Json* find(std::string_view key, bool optional) const
    {
        if (has(key))
            return &at(key);
        if (!optional)
            fail(field(key), "missing");
        return nullptr;
    }

    // Passing a fallback is what makes the field optional. Without one, find() throws on absence,
    // so the fallback is dereferenced only when it holds a value.
    std::string string(std::string_view key, std::optional<std::string> fallback = std::nullopt) const
    {
        const Json* value = find(key, fallback.has_value());
        if (!value)
            return *fallback;
        if (!value->is_string())
            fail(field(key), "expected a string");
        return value->get<std::string>();
    }

    double number(std::string_view key, std::optional<double> fallback = std::nullopt) const
    {
        const Json* value = find(key, fallback.has_value());
        if (!value)
            return *fallback;
        if (!value->is_number())
            fail(field(key), "expected a number");
        return value->get<double>();
    }

    double numberWithin(
        std::string_view key, double low, double high, std::optional<double> fallback = std::nullopt) const
    {
        const double value = number(key, fallback);
        // The finite test is needed because both comparisons are false for a NaN. A fallback
        // passes through the same check, so a default has to lie within its own range.
        if (!std::isfinite(value) || value < low || value > high) {
            std::ostringstream range;
            range << "must lie within " << low << "..." << high;
            fail(field(key), range.str());
        }
        return value;
    }

    // Goes through double, which holds every 32-bit integer exactly, so nothing is lost on the
    // way. 2.0 is accepted as 2 while 2.5 is refused, and the bounds keep the final cast in range.
    std::uint32_t count(std::string_view key, std::uint32_t low, std::uint32_t high,
        std::optional<std::uint32_t> fallback = std::nullopt) const
    {
        const double value = numberWithin(key, low, high, fallback ? std::optional<double>(*fallback) : std::nullopt);
        if (value != std::floor(value))
            fail(field(key), "expected a whole number");
        return std::uint32_t(value);
    }

    bool boolean(std::string_view key, bool fallback) const
    {
        if (!has(key))
            return fallback;
        const Json& value = at(key);
        // Numbers are not converted, so 0 and 1 are refused here.
        if (!value.is_boolean())
            fail(field(key), "expected true or false");
        return value.get<bool>();
    }

    // A four-character code given as four characters ("usb ") or a number.
    std::optional<std::uint32_t> code(std::string_view key, bool required) const
    {
        const Json* found = find(key, !required);
        if (!found)
            return std::nullopt;
        const Json& value = *found;
        if (value.is_string()) {
            const std::string text = value.get<std::string>();
            // The size counts UTF-8 bytes, so a text of four characters with an accented letter
            // among them is refused.
            if (text.size() != 4)
                fail(field(key), "expected four characters");
            // The first character ends up in the highest byte: "usb " becomes 0x75736220. The cast
            // to an unsigned byte keeps a character above 127 from being sign-extended over the
            // bytes already packed.
            std::uint32_t packed = 0;
            for (char c : text)
                packed = (packed << 8) | std::uint8_t(c);
            return packed;
        }
        // A larger number would be cut to its low 32 bits without a word.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFu)
            return static_cast<std::uint32_t>(value.get<std::uint64_t>());
        // The JSON library stores non-negative integers as unsigned, so this catches those that
        // are too large, while -1 and 1.5 go on to the general message below.
        if (value.is_number_unsigned())
            fail(field(key), "must lie within 0...4294967295");
        fail(field(key), "expected four characters or a non-negative number");
    }

private:
    // Refers into the parsed tree without copying it, so the tree has to outlive the reader.
    // Within these parsers it does, since parse() holds the tree until readFixture returns.
    const Json& json_;
    std::string path_;
};

// Reads from the caller's reader, whose key list decides what is allowed. Output callers do not
// list "terminal", so giving one there fails as an unknown field before this runs.
SimulatedStream parseStream(const ObjectReader& reader, bool input)
{
    SimulatedStream stream;
    stream.channels = reader.count("channels", 1, kMaximumChannels);
    if (input)
        stream.terminal = reader.code("terminal", false).value_or(0);
    return stream;
}

// Once a volume object is given, its level and both bounds are required; element falls back to 0
// and writable to true.
SimulatedInputVolume parseVolume(const Json& json, const std::string& path)
{
    const ObjectReader reader(json, path, { "element", "decibels", "minimum", "maximum", "writable" });
    SimulatedInputVolume volume;
    volume.element = reader.count("element", 0, 1, 0);
    volume.decibels = float(reader.number("decibels"));
    volume.minimum = reader.number("minimum");
    volume.maximum = reader.number("maximum");
    volume.writable = reader.boolean("writable", true);
    return volume;
}

// Accepts a short form, where the input object itself describes one stream, and a list form.
// Either way at least one stream is added, so an empty inputStreams means the device has no input;
// the loopback check in parseDevice relies on that.
void parseInput(const Json& json, const std::string& path, SimulatedDeviceSpec& device)
{
    const ObjectReader reader(
        json, path, { "channels", "terminal", "streams", "latency", "safetyOffset", "dataSource", "volume" });
    if (reader.has("streams")) {
        // With both forms present one of them would have to be ignored, so the mix is refused.
        if (reader.has("channels") || reader.has("terminal"))
            fail(reader.field("streams"), "give either streams or channels and terminal");
        const Json& streams = reader.at("streams");
        if (!streams.is_array() || streams.empty() || streams.size() > kMaximumStreams)
            fail(reader.field("streams"), "expected a list of 1...64 streams");
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const std::string streamPath = reader.field("streams") + "[" + std::to_string(i) + "]";
            device.inputStreams.push_back(
                parseStream(ObjectReader(streams[i], streamPath, { "channels", "terminal" }), true));
        }
    } else {
        device.inputStreams.push_back(parseStream(reader, true));
    }
    device.inputLatency = reader.count("latency", 0, 1u << 20, 0);
    device.inputSafetyOffset = reader.count("safetyOffset", 0, 1u << 20, 0);
    device.inputDataSource = reader.code("dataSource", false);
    if (reader.has("volume"))
        device.inputVolume = parseVolume(reader.at("volume"), reader.field("volume"));
}

// An output is one stream described by the object itself; "streams" and "volume" are unknown
// fields here, unlike in parseInput.
void parseOutput(const Json& json, const std::string& path, SimulatedDeviceSpec& device)
{
    const ObjectReader reader(json, path, { "channels", "latency", "safetyOffset", "dataSource" });
    device.outputStreams.push_back(parseStream(reader, false));
    device.outputLatency = reader.count("latency", 0, 1u << 20, 0);
    device.outputSafetyOffset = reader.count("safetyOffset", 0, 1u << 20, 0);
    device.outputDataSource = reader.code("dataSource", false);
}

// The kind is read first because it decides which other fields are read and which level is the
// default. A field of another kind, such as a seed on a sine, passes the key check but is not
// read.
SimulatedSignal parseSignal(const Json& json, const std::string& path, const std::filesystem::path& baseFolder)
{
    const ObjectReader reader(json, path, { "kind", "frequency", "level", "seed", "path" });
    SimulatedSignal signal;
    const std::string kind = reader.string("kind");
    if (kind == "silence") {
        signal.kind = SimulatedSignal::Kind::silence;
    } else if (kind == "sine") {
        signal.kind = SimulatedSignal::Kind::sine;
        signal.frequency = reader.numberWithin("frequency", 0, 1e6, 440);
    } else if (kind == "noise") {
        signal.kind = SimulatedSignal::Kind::noise;
        signal.seed = reader.count("seed", 0, 0xFFFFFFFFu, 1);
    } else if (kind == "constant") {
        signal.kind = SimulatedSignal::Kind::constant;
    } else if (kind == "wav") {
        signal.kind = SimulatedSignal::Kind::wav;
        std::filesystem::path file = reader.string("path");
        if (file.empty())
            fail(reader.field("path"), "must not be empty");
        // "tone.wav" with the base folder "/fixtures" becomes "/fixtures/tone.wav". With an empty
        // base folder the path stays relative to the working directory.
        signal.path = file.is_absolute() ? file : baseFolder / file;
        // The file is not opened during parsing, so the field's path is stored with it for naming
        // the field in a later error.
        signal.pathField = reader.field("path");
    } else {
        fail(reader.field("kind"), "expected silence, sine, noise, constant or wav");
    }
    // Needs signal.kind to be set already. The range below also admits negative levels.
    const double defaultLevel = signal.kind == SimulatedSignal::Kind::wav ? 1.0 : 0.1;
    signal.level = reader.numberWithin("level", -1e3, 1e3, defaultLevel);
    return signal;
}

SimulatedDeviceSpec parseDevice(const Json& json, const std::string& path, const std::filesystem::path& baseFolder)
{
    const ObjectReader reader(json, path,
        { "uid", "name", "manufacturer", "modelUID", "transport", "rate", "bufferFrames", "alive", "loopback",
            "clockDriftPpm", "input", "output", "signal" });
    SimulatedDeviceSpec device;
    device.uid = reader.string("uid");
    if (device.uid.empty())
        fail(reader.field("uid"), "must not be empty");
    device.name = reader.string("name");
    device.manufacturer = reader.string("manufacturer", "");
    device.modelUID = reader.string("modelUID", "");
    // Dereferencing is fine because code() throws for a required field that is absent, rather than
    // returning nullopt.
    device.transport = *reader.code("transport", true);
    device.rate = reader.number("rate");
    // Stated as a negated range so that a NaN, which fails both comparisons, is refused too. The
    // message repeats kMaximumRate as digits, here and in parseEvent, so a new limit has to be
    // written in all three places.
    if (!(device.rate >= 1 && device.rate <= kMaximumRate))
        fail(reader.field("rate"), "must lie within 1...1000000");
    device.bufferFrames = reader.count("bufferFrames", 1, kMaximumBufferFrames, 512);
    device.alive = reader.boolean("alive", true);
    device.loopback = reader.boolean("loopback", false);
    device.clockDriftPpm = reader.numberWithin("clockDriftPpm", -kMaximumDriftPpm, kMaximumDriftPpm, 0);
    if (reader.has("input"))
        parseInput(reader.at("input"), reader.field("input"), device);
    if (reader.has("output"))
        parseOutput(reader.at("output"), reader.field("output"), device);
    if (reader.has("signal"))
        device.signal = parseSignal(reader.at("signal"), reader.field("signal"), baseFolder);
    // Has to follow the parsing of input and output, which fill the two stream lists tested here.
    if (device.loopback && (device.inputStreams.empty() || device.outputStreams.empty()))
        fail(reader.field("loopback"), "a loopback device needs both input and output");
    return device;
}

// `uids` has to hold all devices of the fixture already, since an event naming any other uid is
// refused.
SimulatedEvent parseEvent(const Json& json, const std::string& path, const std::set<std::string>& uids)
{
    const ObjectReader reader(json, path, { "at", "device", "action", "rate", "seconds" });
    SimulatedEvent event;
    event.at = reader.numberWithin("at", 0, 1e9);
    event.device = reader.string("device");
    if (!uids.contains(event.device))
        fail(reader.field("device"), "no device has the uid \"" + event.device + "\"");
    const std::string action = reader.string("action");
    if (action == "remove") {
        event.action = SimulatedEvent::Action::remove;
    } else if (action == "return") {
        event.action = SimulatedEvent::Action::restore;
    } else if (action == "rate") {
        event.action = SimulatedEvent::Action::rate;
        // event.value carries a rate for this action and a duration in seconds for a stall; remove
        // and return leave it as constructed.
        event.value = reader.number("rate");
        if (!(event.value >= 1 && event.value <= kMaximumRate))
            fail(reader.field("rate"), "must lie within 1...1000000");
    } else if (action == "stall") {
        event.action = SimulatedEvent::Action::stall;
        // The lower bound of one microsecond rules out stalls of zero or negative length.
        event.value = reader.numberWithin("seconds", 1e-6, 1e6);
    } else {
        fail(reader.field("action"), "expected remove, return, rate or stall");
    }
    return event;
}

// Follows the parser through the document, so that a value the parser
// refuses can be named by its field ("devices[0].rate").
class JsonPathTracker {
public:
    // Keeps one level per open object or array. For {"devices":[{"rate":1e999}]} the levels at the
    // failure are an object at key "devices", an array at index 0 and an object at key "rate",
    // which path() joins to "devices[0].rate".
    void note(Json::parse_event_t event, const Json& parsed)
    {
        using Event = Json::parse_event_t;
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            // Has to come before the push: the new container counts as an element of the array
            // around it, not of itself.
            enterElement();
            levels_.push_back({ event == Event::array_start, -1, {} });
            break;
        case Event::key:
            if (!levels_.empty() && parsed.is_string())
                levels_.back().key = parsed.get<std::string>();
            break;
        case Event::value:
            enterElement();
            break;
        case Event::object_end:
        case Event::array_end:
            if (!levels_.empty())
                levels_.pop_back();
            break;
        }
    }

    // The field being read: in an array, the element after the last one
    // that was complete.
    std::string path() const
    {
        std::string text;
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            const Level& level = levels_[i];
            const bool innermost = i + 1 == levels_.size();
            if (level.array) {
                // An outer array's index already points at the element being read, as that
                // element's container is still open. In the innermost array the indexed element is
                // complete, so after two values of [1, 2, 1e999] the index is 1 and the path says
                // [2].
                text += "[" + std::to_string(level.index + (innermost ? 1 : 0)) + "]";
            } else if (!level.key.empty()) {
                // An object whose first key has not been read adds nothing. The key stays set
                // after its value, so an error just behind a complete field is reported under that
                // field.
                text += (text.empty() ? "" : ".") + level.key;
            }
        }
        return text;
    }

private:
    struct Level {
        bool array;
        // The element entered last; -1 until the first one, so that the first increment gives 0.
        // Unused for objects.
        long index;
        std::string key;
    };

    // Objects need no counting, as their place is given by the key.
    void enterElement()
    {
        if (!levels_.empty() && levels_.back().array)
            ++levels_.back().index;
    }

    std::vector<Level> levels_;
};

// Declared ahead so that parse() can call it. The definition further down sits in a second unnamed
// namespace block, which within one source file is the same namespace.
SimulatedFixture readFixture(const Json& json, const std::filesystem::path& baseFolder);

} // namespace

// Zero for a device without input. A parsed fixture stays within 64 streams of 64 channels, 4096
// in all, far from overflowing the sum.
std::uint32_t SimulatedDeviceSpec::inputChannels() const
{
    std::uint32_t total = 0;
    for (const SimulatedStream& stream : inputStreams)
        total += stream.channels;
    return total;
}

std::uint32_t SimulatedDeviceSpec::outputChannels() const
{
    std::uint32_t total = 0;
    for (const SimulatedStream& stream : outputStreams)
        total += stream.channels;
    return total;
}

// Works in two steps with a catch for each, so that the JSON library's exceptions reach the caller
// as FixtureError. The first can name a place through the tracker; the second covers what the
// library throws while the finished tree is read, beyond the checks of ObjectReader.
SimulatedFixture SimulatedFixture::parse(std::string_view text, const std::filesystem::path& baseFolder)
{
    Json json;
    JsonPathTracker where;
    try {
        // The callback only watches: returning true keeps the value in the tree, where false would
        // drop it.
        json = Json::parse(text, [&where](int, Json::parse_event_t event, Json& parsed) {
            where.note(event, parsed);
            return true;
        });
    } catch (const Json::exception& error) {
        // Also a number too large for a double ("rate": 1e999), which the
        // parser reports as out of range rather than as a syntax error.
        const std::string field = where.path();
        throw FixtureError((field.empty() ? std::string("fixture") : field) + ": not valid JSON (" + error.what()
            + ")");
    }
    try {
        return readFixture(json, baseFolder);
    } catch (const Json::exception& error) {
        throw FixtureError(std::string("fixture: unreadable value (") + error.what() + ")");
    }
}

namespace {

SimulatedFixture readFixture(const Json& json, const std::filesystem::path& baseFolder)
{
    const ObjectReader reader(json, "", { "devices", "defaultInput", "defaultOutput", "events" });
    SimulatedFixture fixture;
    // The one required field of the root. An empty list is accepted.
    if (!reader.has("devices"))
        fail("devices", "missing");
    const Json& devices = reader.at("devices");
    if (!devices.is_array())
        fail("devices", "expected a list");
    std::set<std::string> uids;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string path = "devices[" + std::to_string(i) + "]";
        SimulatedDeviceSpec device = parseDevice(devices[i], path, baseFolder);
        // insert() reports whether the uid was new, so one call both detects duplicates and builds
        // the set used below. It has to come before the device is moved into the fixture.
        if (!uids.insert(device.uid).second)
            fail(path + ".uid", "\"" + device.uid + "\" is listed twice");
        fixture.devices.push_back(std::move(device));
    }
    // A default may be left out, which skips the check; one that names a uid has to match a device
    // read above.
    for (const char* key : { "defaultInput", "defaultOutput" }) {
        std::string uid = reader.string(key, "");
        if (!uid.empty() && !uids.contains(uid))
            fail(key, "no device has the uid \"" + uid + "\"");
        (std::string_view(key) == "defaultInput" ? fixture.defaultInput : fixture.defaultOutput) = std::move(uid);
    }
    if (reader.has("events")) {
        const Json& events = reader.at("events");
        if (!events.is_array())
            fail("events", "expected a list");
        // Events keep the order of the document; they are not sorted by their time here.
        for (std::size_t i = 0; i < events.size(); ++i)
            fixture.events.push_back(parseEvent(events[i], "events[" + std::to_string(i) + "]", uids));
    }
    return fixture;
}

} // namespace

// Returns an open descriptor that the caller owns and has to close. A non-empty `field` is put
// before the file name in messages, so that an error about a file named inside a fixture also
// shows where it was named.
int openFixtureFile(const std::filesystem::path& file, const std::string& field)
{
    const std::string name = field.empty() ? file.string() : field + ": " + file.string();
    // Non-blocking, so that opening a FIFO does not wait for a writer; the
    // check runs on the open descriptor, so the file cannot be swapped
    // between the check and the read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw FixtureError(name + ": cannot be read (" + std::strerror(errno) + ")");
    struct stat info {};
    // Tests the type of what was opened. Symbolic links are followed by open(), so a link to a
    // regular file passes, while a directory or FIFO is closed again and refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FixtureError(name + ": not a regular file");
    }
    return fd;
}

SimulatedFixture SimulatedFixture::load(const std::filesystem::path& file)
{
    // A fixture is a few kilobytes; anything past 16 MiB is not one.
    constexpr std::size_t kMaximumBytes = 16u << 20;
    const int fd = openFixtureFile(file, "");
    std::string text;
    char buffer[65536];
    bool failed = false;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any data arrives; that is not a failure, so the
        // read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes mean the end of the file and a negative count an error. Both leave the loop,
        // and this flag tells them apart after the descriptor is closed.
        failed = n < 0;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
        // Checked after each block, so the text grows past the limit by at most one buffer of 64
        // KiB, however long the file is.
        if (text.size() > kMaximumBytes)
            break;
    }
    ::close(fd);
    if (failed)
        throw FixtureError(file.string() + ": cannot be read");
    if (text.size() > kMaximumBytes)
        throw FixtureError(file.string() + ": larger than 16 MiB, not a fixture");
    // The fixture's own folder becomes the base for relative WAV paths, so a fixture and its
    // sounds can be moved together.
    return parse(text, file.parent_path());
}

// Parses the built-in text anew on each call, with the same checks as a file, so a mistake in that
// text shows up as a FixtureError.
SimulatedFixture SimulatedFixture::defaultFixture()
{
    return parse(kDefaultFixtureText);
}

std::string_view SimulatedFixture::defaultFixtureText()
{
    return kDefaultFixtureText;
}

} // namespace ov
