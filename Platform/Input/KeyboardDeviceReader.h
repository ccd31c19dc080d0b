#pragma once
// Reads the raw evdev records (struct input_event) of one keyboard from any
// file descriptor and turns its key changes into KeyboardEvents. Kept apart
// from device discovery so that it runs on a pipe of records as well as on
// /dev/input/event*.
//
// Lost events: after SYN_DROPPED the kernel's queue overflowed, so every
// record up to the next SYN_REPORT is ignored and the keys are compared with
// the device's real state (the resync query); each difference is reported
// as a change with an unknown time. Without a query every key counts as
// released, so a hold never sticks.
//
// The hold-to-talk helper's device (helperDevice) reports its left Command,
// Option and Control keys as its own marked flags changes: they carry the Fn
// flag while any of the three is down and the helper's marker as source user
// data, and they do not change the modifiers of the real keyboards. Its other
// keys count as an ordinary keyboard's.

#include "KeyboardEvent.h"
#include "KeyboardModifierState.h"

#include <linux/input.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ov {

class KeyboardDeviceReader {
public:
    using Sink = std::function<void(const KeyboardEvent&)>;
    using KeySet = std::bitset<KEY_CNT>;
    // The keys down now according to the device; nothing when it cannot say.
    using ResyncQuery = std::function<std::optional<KeySet>()>;

    enum class Status {
        // Every available record was read; more may come.
        open,
        // End of file: the writer closed (pipes only; devices fail instead).
        closed,
        // A read failed (a vanished device reads ENODEV); see lastError().
        failed,
    };

    // `shared` is the modifier state of every real keyboard and must outlive
    // the reader.
    KeyboardDeviceReader(KeyboardModifierState& shared, bool helperDevice, ResyncQuery resync = {});

    // Reads what `fd` (non-blocking) has now and reports each change to
    // `sink`; a partial record waits for the rest. Stops after 1024 records
    // so that one flooding keyboard cannot starve the others; poll again.
    Status readFrom(int fd, const Sink& sink);

    // Decodes one record.
    void decode(const input_event& record, const Sink& sink);

    // Marks keys as down without reporting them: the keys already held when
    // the device was opened.
    void seed(const KeySet& down);

    // Reports the release of every key still down: the device went away.
    void releaseAll(const Sink& sink);

    bool helperDevice() const { return helperDevice_; }
    int lastError() const { return lastError_; }

private:
    void change(unsigned code, KeyAction action, std::uint64_t timestampNs, const Sink& sink);
    void helperChange(unsigned code, KeyAction action, std::uint64_t timestampNs, const Sink& sink);
    void resynchronise(const Sink& sink);
    static bool isHelperHoldKey(unsigned code);

    KeyboardModifierState& shared_;
    bool helperDevice_;
    ResyncQuery resync_;
    KeySet down_;
    bool dropping_ = false;
    int lastError_ = 0;
    // Bytes of a record that has not fully arrived.
    std::vector<std::byte> partial_;
};

} // namespace ov
