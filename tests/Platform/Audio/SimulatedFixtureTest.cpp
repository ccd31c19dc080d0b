// Fixture text: the built-in fixture's devices, and one clear error naming
// the field for every kind of bad input.

#include "SimulatedFixture.h"
#include "SimulatedAudioSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace ov;

TEST(SimulatedFixture, TheBuiltInFixtureHasTheFourDevices)
{
    const SimulatedFixture fixture = SimulatedFixture::defaultFixture();
    ASSERT_EQ(fixture.devices.size(), 4u);
    // Devices are taken by index, so this test also fixes their order: microphone, headset,
    // speaker, loopback.
    const SimulatedDeviceSpec& mic = fixture.devices[0];
    EXPECT_EQ(mic.uid, "BuiltInMicrophoneDevice");
    EXPECT_EQ(mic.transport, AudioTransport::builtIn);
    EXPECT_EQ(mic.inputChannels(), 1u);
    EXPECT_EQ(mic.outputChannels(), 0u);
    EXPECT_EQ(mic.inputStreams[0].terminal, AudioTerminal::microphone);
    ASSERT_TRUE(mic.inputVolume);
    EXPECT_EQ(mic.signal.kind, SimulatedSignal::Kind::sine);
    const SimulatedDeviceSpec& headset = fixture.devices[1];
    EXPECT_EQ(headset.transport, AudioTransport::usb);
    EXPECT_EQ(headset.inputStreams[0].terminal, AudioTerminal::usbMicrophone);
    EXPECT_EQ(headset.outputChannels(), 2u);
    EXPECT_EQ(fixture.devices[2].outputDataSource, fourCharCode("ispk"));
    const SimulatedDeviceSpec& loopback = fixture.devices[3];
    EXPECT_EQ(loopback.uid, "BlackHole2ch_UID");
    EXPECT_TRUE(loopback.loopback);
    EXPECT_EQ(loopback.transport, AudioTransport::virtualDevice);
    // The default input is named by uid, as object IDs exist only once a system has been made from
    // the fixture.
    EXPECT_EQ(fixture.defaultInput, "BuiltInMicrophoneDevice");
}

// Returns the parser's message, or a marker that matches none of the expected errors, so text
// accepted by mistake fails the comparison. Exceptions of other types are not caught and fail the
// test.
std::string errorOf(const std::string& text)
{
    try {
        SimulatedFixture::parse(text);
    } catch (const FixtureError& error) {
        return error.what();
    }
    return "(accepted)";
}

// A valid device with one field replaced (or, with an empty value, removed).
std::string deviceWith(const std::string& key, const std::string& value)
{
    // Values are raw JSON, so a string brings its own quotes. That lets a test put a value of the
    // wrong type, or something that is not valid JSON, in any field.
    std::string fields[][2] = { { "uid", "\"a\"" }, { "name", "\"A\"" }, { "transport", "\"usb \"" },
        { "rate", "48000" }, { "input", "{\"channels\": 1}" } };
    std::string text = "{\"devices\": [{";
    bool first = true;
    bool replaced = false;
    for (auto& field : fields) {
        std::string v = field[1];
        // An empty value leaves the field out: deviceWith("uid", "") yields a device that starts
        // with its name.
        if (field[0] == key) {
            replaced = true;
            if (value.empty())
                continue;
            v = value;
        }
        // The separator depends on what has been written and not on the index, so the text stays
        // well formed when the first field is left out.
        text += (first ? "\"" : ", \"") + field[0] + "\": " + v;
        first = false;
    }
    // A key outside the basic five, such as alive or signal, is added at the end. This is how
    // optional and unknown fields get into the text.
    if (!replaced)
        text += ", \"" + key + "\": " + value;
    return text + "}]}";
}

// The valid device with one scripted event.
std::string withEvent(const std::string& event)
{
    // Sets the rate to the value it already has, which gives the valid device unchanged.
    std::string text = deviceWith("rate", "48000");
    // Drops the closing brace of the outer object, so that the events become a second key beside
    // the devices: {"devices": [...], "events": [...]}.
    text.pop_back();
    return text + ", \"events\": [" + event + "]}";
}

TEST(SimulatedFixture, BadFieldsAreNamedInTheError)
{
    // The error is the start of the expected message, beginning with the path of the field at
    // fault.
    struct Case {
        std::string text;
        std::string error;
    };
    // Many rows sit right at a limit. 4294967296 is one more than 32 bits can hold, and
    // 18446744073709551615 is the largest 64-bit number, so neither may wrap round to an accepted
    // code. "usb" has three characters where "usb " has four. The stall at -1 also lacks its
    // seconds, so that row fixes the order of the checks: the time comes first.
    const Case cases[] = {
        { "not json", "fixture: not valid JSON" },
        { "[]", "fixture: expected an object" },
        { "{}", "devices: missing" },
        { "{\"devices\": {}}", "devices: expected a list" },
        { deviceWith("uid", ""), "devices[0].uid: missing" },
        { deviceWith("uid", "\"\""), "devices[0].uid: must not be empty" },
        { deviceWith("name", "7"), "devices[0].name: expected a string" },
        { deviceWith("transport", "\"usb\""), "devices[0].transport: expected four characters" },
        { deviceWith("transport", "-1"), "devices[0].transport: expected four characters or a non-negative number" },
        { deviceWith("rate", "\"fast\""), "devices[0].rate: expected a number" },
        { deviceWith("rate", "0"), "devices[0].rate: must lie within 1...1000000" },
        { deviceWith("rate", "0.5"), "devices[0].rate: must lie within 1...1000000" },
        { deviceWith("rate", "1e-300"), "devices[0].rate: must lie within 1...1000000" },
        { deviceWith("rate", "1000001"), "devices[0].rate: must lie within 1...1000000" },
        // Too large for a double: the parser's own refusal, named by field.
        { deviceWith("rate", "1e999"), "devices[0].rate: not valid JSON" },
        { deviceWith("input", "{\"channels\": 1, \"latency\": -1e999}"), "devices[0].input.latency: not valid JSON" },
        { deviceWith("transport", "4294967296"), "devices[0].transport: must lie within 0...4294967295" },
        { deviceWith("input", "{\"channels\": 1, \"terminal\": 18446744073709551615}"),
            "devices[0].input.terminal: must lie within 0...4294967295" },
        { deviceWith("bufferFrames", "1.5"), "devices[0].bufferFrames: expected a whole number" },
        { deviceWith("bufferFrames", "0"), "devices[0].bufferFrames: must lie within 1...16384" },
        { deviceWith("alive", "1"), "devices[0].alive: expected true or false" },
        { deviceWith("bufferFrame", "512"), "devices[0].bufferFrame: unknown field" },
        { deviceWith("input", "{\"channels\": 0}"), "devices[0].input.channels: must lie within 1...64" },
        { deviceWith("input", "{\"streams\": [{\"channel\": 1}]}"),
            "devices[0].input.streams[0].channel: unknown field" },
        { deviceWith("input",
              "{\"channels\": 1, \"volume\": {\"element\": 2, \"decibels\": 0, \"minimum\": 0, "
              "\"maximum\": 0}}"),
            "devices[0].input.volume.element: must lie within 0...1" },
        { deviceWith("input", "{\"channels\": 1, \"volume\": {\"minimum\": 0, \"maximum\": 0}}"),
            "devices[0].input.volume.decibels: missing" },
        { deviceWith("signal", "{\"kind\": \"square\"}"),
            "devices[0].signal.kind: expected silence, sine, noise, constant or wav" },
        { deviceWith("signal", "{\"kind\": \"wav\"}"), "devices[0].signal.path: missing" },
        { deviceWith("loopback", "true"), "devices[0].loopback: a loopback device needs both input and output" },
        { "{\"devices\": [{\"uid\": \"a\", \"name\": \"A\", \"transport\": \"usb \", \"rate\": 48000}, "
          "{\"uid\": \"a\", \"name\": \"B\", \"transport\": \"usb \", \"rate\": 48000}]}",
            "devices[1].uid: \"a\" is listed twice" },
        { "{\"devices\": [], \"defaultInput\": \"x\"}", "defaultInput: no device has the uid \"x\"" },
        { "{\"devices\": [], \"events\": [{\"at\": 1, \"device\": \"x\", \"action\": \"remove\"}]}",
            "events[0].device: no device has the uid \"x\"" },
        { withEvent("{\"at\": 1, \"device\": \"a\", \"action\": \"rate\"}"), "events[0].rate: missing" },
        { withEvent("{\"at\": 1, \"device\": \"a\", \"action\": \"rate\", \"rate\": 0.5}"),
            "events[0].rate: must lie within 1...1000000" },
        { withEvent("{\"at\": -1, \"device\": \"a\", \"action\": \"stall\"}"),
            "events[0].at: must lie within 0...1e+09" },
        { withEvent("{\"at\": 1, \"device\": \"a\", \"action\": \"stall\"}"), "events[0].seconds: missing" },
        { withEvent("{\"at\": 1, \"device\": \"a\", \"action\": \"unplug\"}"),
            "events[0].action: expected remove, return, rate or stall" },
    };
    for (const Case& c : cases) {
        const std::string error = errorOf(c.text);
        // Only the beginning is compared, so a message may go on with details, such as what the
        // JSON parser has to say. The fixture text is printed when a row fails.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
    }
}

TEST(SimulatedFixture, TheLargestFourCharacterCodeIsKept)
{
    // 4294967295 is the top of the accepted range, so the whole number must arrive with all 32
    // bits set.
    const SimulatedFixture fixture = SimulatedFixture::parse(deviceWith("transport", "4294967295"));
    EXPECT_EQ(fixture.devices[0].transport, 0xFFFFFFFFu);
}

TEST(SimulatedFixture, AGoodDeviceWithOptionalFieldsParses)
{
    // Streams listed one by one instead of a plain channel count. The terminal is written once as
    // four characters and once as a number, and both forms are accepted.
    const std::string text = deviceWith("input",
        "{\"streams\": [{\"channels\": 1, \"terminal\": \"micr\"}, "
        "{\"channels\": 2, \"terminal\": 1}], \"latency\": 12}");
    const SimulatedFixture fixture = SimulatedFixture::parse(text);
    ASSERT_EQ(fixture.devices.size(), 1u);
    // The channels of all streams are added up: 1 + 2 = 3.
    EXPECT_EQ(fixture.devices[0].inputChannels(), 3u);
    EXPECT_EQ(fixture.devices[0].inputStreams[1].terminal, 1u);
    EXPECT_EQ(fixture.devices[0].inputLatency, 12u);
    // The text has no bufferFrames, so this is the default.
    EXPECT_EQ(fixture.devices[0].bufferFrames, 512u);
}

TEST(SimulatedFixture, FilesResolveWavPathsBesideThemAndNameUnreadableOnes)
{
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "ov-fixture-test";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "fixture.json";
    // The temporary stream closes the file at the end of this statement, so the text is complete
    // on disk before load reads it.
    std::ofstream(file) << deviceWith("signal", "{\"kind\": \"wav\", \"path\": \"missing.wav\"}");
    const SimulatedFixture fixture = SimulatedFixture::load(file);
    // Loading succeeds although the WAV file does not exist: the path is joined to the fixture's
    // own folder and not opened yet.
    EXPECT_EQ(fixture.devices[0].signal.path, folder / "missing.wav");
    // The file is decoded when the device is made.
    try {
        // Building the system makes the devices, so this is where the missing recording has to be
        // reported.
        SimulatedAudioSystem system(fixture, { SimulatedAudioSystem::ClockMode::manual });
        ADD_FAILURE() << "a missing WAV file was accepted";
    } catch (const FixtureError& error) {
        EXPECT_NE(std::string(error.what()).find("missing.wav: cannot be read"), std::string::npos)
            << error.what();
    }
    // An absent fixture, by contrast, fails in load itself, with the same wording.
    try {
        SimulatedFixture::load(folder / "absent.json");
        ADD_FAILURE() << "an absent fixture was accepted";
    } catch (const FixtureError& error) {
        EXPECT_NE(std::string(error.what()).find("absent.json: cannot be read"), std::string::npos);
    }
    std::filesystem::remove_all(folder);
}

// The fixture file and its WAV files come from the command line: anything
// but a regular file is refused before it is read (a FIFO would block the
// start for good), and a header is not trusted with the memory it asks for.
TEST(SimulatedFixture, FilesThatAreNotPlainRecordingsAreRefusedNamingTheirField)
{
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "ov-fixture-hostile";
    // Clears what an interrupted run may have left behind; mkfifo fails if the name already
    // exists.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0600), 0);
    // A folder with the name of a recording, so the ending of the name cannot be what decides.
    std::filesystem::create_directories(folder / "folder.wav");
    {
        // A float WAV header whose data chunk claims almost 4 GiB, in a
        // sparse file of that length: 2^30 frames announced, 4 KiB on disk.
        std::ofstream out(folder / "huge.wav", std::ios::binary);
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(0xFFFFFFF0u);
        out.write("WAVEfmt ", 8);
        u32(16);
        // Format 3 is floating point: one channel at 8000 Hz with four bytes per frame, hence
        // 32000 bytes per second.
        u16(3);
        u16(1);
        u32(8000);
        u32(32000);
        u16(4);
        u16(32);
        out.write("data", 4);
        // 0xFFFFFF00 is 4294967040 bytes, and at four bytes per frame that is the 1073741760
        // frames quoted in the expected error.
        u32(0xFFFFFF00u);
    }
    // Makes the file 4294967300 bytes long, more than the 44 header bytes and the announced data
    // together. The header's claim is thus true of the file, and the refusal has to rest on the
    // number of frames, not on missing data. The stream above is closed by then, so its header is
    // already written.
    std::filesystem::resize_file(folder / "huge.wav", 0x100000004ull);

    struct Case {
        std::string file;
        std::string error;
    };
    // /dev/zero is an absolute path, and joining that to a folder leaves it as it is, so its
    // message shows no folder.
    const Case cases[] = {
        { "pipe.wav", "devices[0].signal.path: " + (folder / "pipe.wav").string() + ": not a regular file" },
        { "folder.wav", "devices[0].signal.path: " + (folder / "folder.wav").string() + ": not a regular file" },
        { "/dev/zero", "devices[0].signal.path: /dev/zero: not a regular file" },
        { "huge.wav", "devices[0].signal.path: " + (folder / "huge.wav").string() + ": announces 1073741760 frames" },
    };
    for (const Case& c : cases) {
        // The folder passed to parse is the base for relative WAV paths, the part load plays for a
        // fixture read from a file. Parsing stands outside the try block, so it must accept all
        // four names; the refusal belongs to the system's constructor.
        const SimulatedFixture fixture = SimulatedFixture::parse(
            deviceWith("signal", "{\"kind\": \"wav\", \"path\": \"" + c.file + "\"}"), folder);
        try {
            SimulatedAudioSystem system(fixture, { SimulatedAudioSystem::ClockMode::manual });
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const FixtureError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, c.error.size()), c.error);
        }
    }
    try {
        SimulatedFixture::load(folder / "pipe.json");
        ADD_FAILURE() << "a FIFO was accepted as a fixture";
    } catch (const FixtureError& error) {
        // Compared in full: for the fixture file itself the message starts with the path, as there
        // is no field to name.
        EXPECT_EQ(std::string(error.what()), (folder / "pipe.json").string() + ": not a regular file");
    }
    std::filesystem::remove_all(folder);
}

} // namespace
