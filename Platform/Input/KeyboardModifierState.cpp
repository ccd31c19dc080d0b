#include "KeyboardModifierState.h"

#include "MacKeyCodes.h"

namespace ov {

std::optional<KeyboardEvent> KeyboardModifierState::apply(
    unsigned evdevCode, KeyAction action, std::uint64_t timestampNs)
{
    const std::optional<std::uint16_t> code = macKeyCodeForEvdev(evdevCode);
    if (!code)
        return std::nullopt;
    KeyboardEvent event;
    event.keyCode = *code;
    event.timestamp = timestampNs;
    if (isModifierKeyCode(*code)) {
        if (action == KeyAction::repeat)
            return std::nullopt;
        std::uint16_t& count = heldCount(*code);
        if (action == KeyAction::press)
            ++count;
        else if (count > 0)
            --count;
        event.type = KeyboardEventType::flagsChanged;
    } else {
        event.type = action == KeyAction::release ? KeyboardEventType::keyUp : KeyboardEventType::keyDown;
        event.autorepeat = action == KeyAction::repeat;
    }
    event.flags = flags();
    return event;
}

std::uint64_t KeyboardModifierState::flags() const
{
    std::uint64_t flags = 0;
    if (isHeld(kKeyCodeControl) || isHeld(kKeyCodeRightControl))
        flags |= kEventFlagControl;
    if (isHeld(kKeyCodeOption) || isHeld(kKeyCodeRightOption))
        flags |= kEventFlagOption;
    if (isHeld(kKeyCodeCommand) || isHeld(kKeyCodeRightCommand))
        flags |= kEventFlagCommand;
    if (isHeld(kKeyCodeShift) || isHeld(kKeyCodeRightShift))
        flags |= kEventFlagShift;
    if (isHeld(kKeyCodeFn))
        flags |= kEventFlagSecondaryFn;
    return flags;
}

} // namespace ov
