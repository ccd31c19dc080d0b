/*
 * Feeds Linux input_event records to keyboard readers and compares the Mac-style events that come
 * out: virtual key codes, modifier flags and nanosecond stamps. Records go through a pipe into
 * readFrom or straight into decode. Each reader tracks its own pressed keys, but ordinary readers
 * take their modifier flags from one shared state, so a modifier held on one keyboard shows in
 * another's events. A reader built as the helper's keeps its hold key out of that state.
 */
#include "KeyboardDeviceReader.h"
#include "HoldHelperMarker.h"
#include "KeyboardModifierState.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace ov {

// GoogleTest finds this by argument-dependent lookup in the event's namespace, so it cannot move
// into the unnamed namespace below. std::dec puts the stream back before the timestamp is printed.
void PrintTo(const KeyboardEvent& event, std::ostream* out)
{
    *out << "{type " << static_cast<int>(event.type) << ", key " << event.keyCode << ", repeat " << event.autorepeat
         << ", flags 0x" << std::hex << event.flags << ", data 0x" << event.sourceUserData << std::dec << ", at "
         << event.timestamp << "}";
}

namespace {

// One end of a non-blocking pipe that records are written into, as a
// keyboard's event node would deliver them.
class RecordPipe {
public:
    RecordPipe()
    {
        int fds[2];
        // Non-blocking, so that a drained pipe ends a read with EAGAIN instead of stalling the
        // test; pump then returns open.
        EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        read_ = fds[0];
        write_ = fds[1];
    }
    ~RecordPipe()
    {
        ::close(read_);
        closeWriter();
    }
    int fd() const { return read_; }
    void closeWriter()
    {
        if (write_ >= 0)
            ::close(write_);
        write_ = -1;
    }
    void writeBytes(const void* data, std::size_t size)
    {
        ASSERT_EQ(::write(write_, data, size), static_cast<ssize_t>(size));
    }
    void write(const std::vector<input_event>& records)
    {
        writeBytes(records.data(), records.size() * sizeof(input_event));
    }

private:
    int read_ = -1;
    int write_ = -1;
};

// Seconds and microseconds of a stamp, for readable records.
input_event record(std::uint16_t type, std::uint16_t code, std::int32_t value, long sec = 100, long usec = 0)
{
    input_event event {};
    event.input_event_sec = sec;
    event.input_event_usec = usec;
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}
input_event key(std::uint16_t code, std::int32_t value, long sec = 100, long usec = 0)
{
    return record(EV_KEY, code, value, sec, usec);
}
input_event report()
{
    return record(EV_SYN, SYN_REPORT, 0);
}

KeyboardEvent event(KeyboardEventType type, std::uint16_t code, std::uint64_t flags, std::uint64_t at = 0,
    bool repeat = false, std::uint64_t data = 0)
{
    return KeyboardEvent { type, code, repeat, flags, data, at };
}

// 100 s in nanoseconds, the default stamp of record(). Microseconds are scaled by 1000, so 250 of
// them add 250'000.
constexpr std::uint64_t at100s = 100'000'000'000ULL;

class KeyboardDeviceReaderTest : public ::testing::Test {
protected:
    KeyboardDeviceReader::Status pump(KeyboardDeviceReader& reader)
    {
        return reader.readFrom(pipe.fd(), [this](const KeyboardEvent& e) { events.push_back(e); });
    }

    KeyboardModifierState shared;
    RecordPipe pipe;
    std::vector<KeyboardEvent> events;
};

TEST_F(KeyboardDeviceReaderTest, KeysBecomeMacEventsWithModifierFlagsAndStamps)
{
    KeyboardDeviceReader reader(shared, false);
    // Values are 1 for press, 2 for autorepeat and 0 for release. A modifier's press already
    // carries its own flag and its release no longer does, so the state has to change before the
    // event is made.
    pipe.write({ key(KEY_LEFTCTRL, 1), report(), key(KEY_A, 1, 100, 250), report(), key(KEY_A, 2), report(),
        key(KEY_A, 0), report(), key(KEY_LEFTCTRL, 0), report() });
    EXPECT_EQ(pump(reader), KeyboardDeviceReader::Status::open);
    const std::vector<KeyboardEvent> expected {
        event(KeyboardEventType::flagsChanged, 59, kEventFlagControl, at100s),
        event(KeyboardEventType::keyDown, 0, kEventFlagControl, at100s + 250'000),
        event(KeyboardEventType::keyDown, 0, kEventFlagControl, at100s, true),
        event(KeyboardEventType::keyUp, 0, kEventFlagControl, at100s),
        event(KeyboardEventType::flagsChanged, 59, 0, at100s),
    };
    EXPECT_EQ(events, expected);
}

TEST_F(KeyboardDeviceReaderTest, RecordsSplitAcrossReadsAreJoined)
{
    KeyboardDeviceReader reader(shared, false);
    // No report follows Fn and F1, yet both are expected: a key record becomes an event as soon as
    // it is complete.
    const std::vector<input_event> records { key(KEY_RIGHTMETA, 1), report(), key(KEY_FN, 1), key(KEY_F1, 1) };
    const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
    const std::size_t total = records.size() * sizeof(input_event);
    // 7 and 30 bytes cut records mid-field; each part is read on its own.
    for (std::size_t at = 0, step = 7; at < total; at += step, step = step == 7 ? 30 : 7) {
        // With 24-byte records the 96 bytes go in as 7, 30, 7, 30, 7 and 15, the last cut short by
        // min. The second part completes the first record, so the reader must keep leftover bytes
        // between calls.
        pipe.writeBytes(bytes + at, std::min(step, total - at));
        EXPECT_EQ(pump(reader), KeyboardDeviceReader::Status::open);
    }
    const std::vector<KeyboardEvent> expected {
        event(KeyboardEventType::flagsChanged, 54, kEventFlagCommand, at100s),
        event(KeyboardEventType::flagsChanged, 63, kEventFlagCommand | kEventFlagSecondaryFn, at100s),
        event(KeyboardEventType::keyDown, 122, kEventFlagCommand | kEventFlagSecondaryFn, at100s),
    };
    EXPECT_EQ(events, expected);
}

TEST_F(KeyboardDeviceReaderTest, IgnoresWhatNamesNoKey)
{
    KeyboardDeviceReader reader(shared, false);
    // The last key records fail on their value or state: 7 is no key action, Shift repeats, and B
    // is released without having been pressed.
    pipe.write({ record(EV_REL, REL_X, 5), record(EV_MSC, MSC_SCAN, 30), key(KEY_PRINT, 1), key(BTN_LEFT, 1),
        key(KEY_A, 7), key(KEY_LEFTSHIFT, 2), key(KEY_B, 0), report() });
    pump(reader);
    EXPECT_TRUE(events.empty());
}

TEST_F(KeyboardDeviceReaderTest, LostEventsAreSkippedAndTheKeysResynchronised)
{
    // The device says Shift and B are down once the overflow is over.
    KeyboardDeviceReader::KeySet now;
    now.set(KEY_LEFTSHIFT);
    now.set(KEY_B);
    KeyboardDeviceReader reader(shared, false, [&] { return std::optional(now); });
    // From SYN_DROPPED up to the next report the records are discarded, so Q never appears. At
    // that report the held keys are compared with the queried set: Control is gone, Shift and B
    // are new. Decoding then resumes, and B's release at 101 s has a press to match.
    pipe.write({ key(KEY_LEFTCTRL, 1), report(), record(EV_SYN, SYN_DROPPED, 0), key(KEY_Q, 1), key(KEY_LEFTCTRL, 0),
        report(), key(KEY_B, 0, 101), report() });
    pump(reader);
    const std::vector<KeyboardEvent> expected {
        event(KeyboardEventType::flagsChanged, 59, kEventFlagControl, at100s),
        // Rebuilt changes carry no time.
        event(KeyboardEventType::flagsChanged, 59, 0),
        event(KeyboardEventType::flagsChanged, 56, kEventFlagShift),
        event(KeyboardEventType::keyDown, 11, kEventFlagShift),
        event(KeyboardEventType::keyUp, 11, kEventFlagShift, 101'000'000'000ULL),
    };
    EXPECT_EQ(events, expected);
}

TEST_F(KeyboardDeviceReaderTest, WithoutAResyncQueryLostEventsReleaseEverything)
{
    KeyboardDeviceReader reader(shared, false);
    pipe.write({ key(KEY_LEFTALT, 1), key(KEY_SPACE, 1), record(EV_SYN, SYN_DROPPED, 0), report() });
    pump(reader);
    ASSERT_EQ(events.size(), 4u);
    // Without a query the reader takes every key as up. Alt goes first, so Space's release no
    // longer carries its flag.
    EXPECT_EQ(events[2], event(KeyboardEventType::flagsChanged, 58, 0));
    EXPECT_EQ(events[3], event(KeyboardEventType::keyUp, 49, 0));
    EXPECT_EQ(shared.flags(), 0u);
}

TEST_F(KeyboardDeviceReaderTest, AVanishingKeyboardReleasesItsKeysForEveryKeyboard)
{
    KeyboardDeviceReader first(shared, false);
    KeyboardDeviceReader second(shared, false);
    const auto sink = [this](const KeyboardEvent& e) { events.push_back(e); };
    first.decode(key(KEY_RIGHTCTRL, 1), sink);
    second.decode(key(KEY_LEFTCTRL, 1), sink);
    second.decode(key(KEY_X, 1), sink);
    EXPECT_EQ(events.back(), event(KeyboardEventType::keyDown, 7, kEventFlagControl, at100s));

    // One Control key is still down on the other keyboard.
    second.releaseAll(sink);
    // The left Control on second is up, but the right one on first still counts; the flag clears
    // only with the last key that holds it.
    EXPECT_EQ(shared.flags(), kEventFlagControl);
    first.releaseAll(sink);
    EXPECT_EQ(shared.flags(), 0u);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[5], event(KeyboardEventType::flagsChanged, 62, 0));
}

TEST_F(KeyboardDeviceReaderTest, SeededKeysCountWithoutReports)
{
    KeyboardDeviceReader reader(shared, false);
    KeyboardDeviceReader::KeySet down;
    down.set(KEY_LEFTSHIFT);
    reader.seed(down);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(shared.flags(), kEventFlagShift);
    pipe.write({ key(KEY_LEFTSHIFT, 1), report(), key(KEY_LEFTSHIFT, 0), report() });
    pump(reader);
    // The repeated press is the one already counted.
    ASSERT_EQ(events.size(), 1u);
    // Flags of 0 show that the repeated press was not counted twice; otherwise one release would
    // leave Shift set.
    EXPECT_EQ(events[0], event(KeyboardEventType::flagsChanged, 56, 0, at100s));
}

TEST_F(KeyboardDeviceReaderTest, HelperHoldKeysAreMarkedFnChangesOutsideTheSharedState)
{
    KeyboardDeviceReader helper(shared, true);
    pipe.write(
        { key(KEY_LEFTALT, 1), report(), key(KEY_A, 1), report(), key(KEY_A, 0), key(KEY_LEFTALT, 0), report() });
    pump(helper);
    const std::uint64_t marker = holdHelperMarkerValue();
    // The helper's Alt arrives as key code 58 with the Fn flag, and the marker in sourceUserData
    // tells it from the same key on an ordinary keyboard.
    const std::vector<KeyboardEvent> expected {
        event(KeyboardEventType::flagsChanged, 58, kEventFlagSecondaryFn, at100s, false, marker),
        // Its other keys are an ordinary keyboard's, without the helper's
        // hold in their flags.
        event(KeyboardEventType::keyDown, 0, 0, at100s),
        event(KeyboardEventType::keyUp, 0, 0, at100s),
        event(KeyboardEventType::flagsChanged, 58, 0, at100s, false, marker),
    };
    EXPECT_EQ(events, expected);
    // The expected events take the marker from the same function and would follow a change of its
    // value; the literal pins it.
    EXPECT_EQ(holdHelperMarkerValue(), 0x515A56524D58u);
}

TEST_F(KeyboardDeviceReaderTest, EndOfFileAndReadErrorsAreReported)
{
    KeyboardDeviceReader reader(shared, false);
    pipe.write({ key(KEY_LEFTMETA, 1) });
    pipe.closeWriter();
    EXPECT_EQ(pump(reader), KeyboardDeviceReader::Status::closed);
    // Bytes written before the close are still decoded. The end itself adds no release: readFrom
    // just reports closed, and releasing the held key takes a call of releaseAll.
    EXPECT_EQ(events.size(), 1u);

    const auto sink = [this](const KeyboardEvent& e) { events.push_back(e); };
    EXPECT_EQ(reader.readFrom(-1, sink), KeyboardDeviceReader::Status::failed);
    EXPECT_EQ(reader.lastError(), EBADF);
}

} // namespace
} // namespace ov
