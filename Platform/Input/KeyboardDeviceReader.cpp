#include "KeyboardDeviceReader.h"

#include "HoldHelperMarker.h"
#include "MacKeyCodes.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace ov {
namespace {

constexpr std::size_t kRecordSize = sizeof(input_event);
constexpr std::size_t kRecordsPerRead = 64;
constexpr int kReadsPerCall = 16;

std::uint64_t timestampOf(const input_event& record)
{
    if (record.input_event_sec < 0 || record.input_event_usec < 0)
        return 0;
    return static_cast<std::uint64_t>(record.input_event_sec) * 1'000'000'000ULL
        + static_cast<std::uint64_t>(record.input_event_usec) * 1'000ULL;
}

} // namespace

KeyboardDeviceReader::KeyboardDeviceReader(KeyboardModifierState& shared, bool helperDevice, ResyncQuery resync)
    : shared_(shared)
    , helperDevice_(helperDevice)
    , resync_(std::move(resync))
{
}

KeyboardDeviceReader::Status KeyboardDeviceReader::readFrom(int fd, const Sink& sink)
{
    std::array<std::byte, kRecordSize * kRecordsPerRead> buffer;
    for (int pass = 0; pass < kReadsPerCall; ++pass) {
        const std::size_t carried = partial_.size();
        if (carried > 0)
            std::memcpy(buffer.data(), partial_.data(), carried);
        const ssize_t got = ::read(fd, buffer.data() + carried, buffer.size() - carried);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Status::open;
            lastError_ = errno;
            return Status::failed;
        }
        if (got == 0)
            return Status::closed;
        const std::size_t total = carried + static_cast<std::size_t>(got);
        const std::size_t whole = total / kRecordSize;
        for (std::size_t i = 0; i < whole; ++i) {
            input_event record;
            std::memcpy(&record, buffer.data() + i * kRecordSize, kRecordSize);
            decode(record, sink);
        }
        partial_.assign(buffer.begin() + static_cast<std::ptrdiff_t>(whole * kRecordSize),
            buffer.begin() + static_cast<std::ptrdiff_t>(total));
    }
    return Status::open;
}

void KeyboardDeviceReader::decode(const input_event& record, const Sink& sink)
{
    if (record.type == EV_SYN) {
        if (record.code == SYN_DROPPED) {
            dropping_ = true;
        } else if (record.code == SYN_REPORT && dropping_) {
            dropping_ = false;
            resynchronise(sink);
        }
        return;
    }
    if (dropping_ || record.type != EV_KEY || record.code >= KEY_CNT)
        return;
    if (record.value < 0 || record.value > 2)
        return;
    change(record.code, static_cast<KeyAction>(record.value), timestampOf(record), sink);
}

void KeyboardDeviceReader::change(unsigned code, KeyAction action, std::uint64_t timestampNs, const Sink& sink)
{
    // Keep the per-device picture consistent: a press of a key already down
    // or a release of one that is up was seen through a resync or a seed.
    const bool wasDown = down_.test(code);
    if ((action == KeyAction::press && wasDown) || (action != KeyAction::press && !wasDown))
        return;
    if (action != KeyAction::repeat)
        down_.set(code, action == KeyAction::press);
    if (helperDevice_ && isHelperHoldKey(code)) {
        helperChange(code, action, timestampNs, sink);
        return;
    }
    if (std::optional<KeyboardEvent> event = shared_.apply(code, action, timestampNs); event && sink)
        sink(*event);
}

void KeyboardDeviceReader::helperChange(unsigned code, KeyAction action, std::uint64_t timestampNs, const Sink& sink)
{
    if (action == KeyAction::repeat || !sink)
        return;
    KeyboardEvent event;
    event.type = KeyboardEventType::flagsChanged;
    event.keyCode = *macKeyCodeForEvdev(code);
    const bool holding = down_.test(KEY_LEFTMETA) || down_.test(KEY_LEFTALT) || down_.test(KEY_LEFTCTRL);
    event.flags = holding ? kEventFlagSecondaryFn : 0;
    event.sourceUserData = holdHelperMarkerValue();
    event.timestamp = timestampNs;
    sink(event);
}

bool KeyboardDeviceReader::isHelperHoldKey(unsigned code)
{
    return code == KEY_LEFTMETA || code == KEY_LEFTALT || code == KEY_LEFTCTRL;
}

void KeyboardDeviceReader::seed(const KeySet& down)
{
    for (unsigned code = 0; code < KEY_CNT; ++code)
        if (down.test(code) && !down_.test(code))
            change(code, KeyAction::press, 0, {});
}

void KeyboardDeviceReader::releaseAll(const Sink& sink)
{
    for (unsigned code = 0; code < KEY_CNT; ++code)
        if (down_.test(code))
            change(code, KeyAction::release, 0, sink);
}

void KeyboardDeviceReader::resynchronise(const Sink& sink)
{
    const KeySet now = resync_ ? resync_().value_or(KeySet {}) : KeySet {};
    for (unsigned code = 0; code < KEY_CNT; ++code) {
        if (down_.test(code) && !now.test(code))
            change(code, KeyAction::release, 0, sink);
    }
    for (unsigned code = 0; code < KEY_CNT; ++code) {
        if (!down_.test(code) && now.test(code))
            change(code, KeyAction::press, 0, sink);
    }
}

} // namespace ov
