/*
 * Checks the mapping between Mac virtual key codes and Linux evdev codes in both directions. One
 * test sends the Mac codes 0 to 127 to evdev and back, the other pins chosen pairs and the inputs
 * that must give no value.
 */
#include "MacKeyCodes.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

namespace ov {
namespace {

TEST(MacKeyCodesTest, EveryMacCodeWithAKeyMapsBackToItself)
{
    // The loop passes over codes without an evdev key, so an empty table would satisfy it; the
    // count closes that gap: 128 codes less the eight unused ones is 120.
    int mapped = 0;
    for (std::uint16_t mac = 0; mac < 128; ++mac) {
        if (const std::optional<unsigned> evdev = evdevKeyCodeForMac(mac)) {
            EXPECT_EQ(macKeyCodeForEvdev(*evdev), mac) << "mac code " << mac;
            ++mapped;
        }
    }
    // Every code of a full Mac keyboard but the unused 52, 66, 68, 70, 77,
    // 108, 112 and 127.
    EXPECT_EQ(mapped, 120);
}

TEST(MacKeyCodesTest, PositionsFollowTheMacReadingOfAPcKeyboard)
{
    const std::pair<unsigned, std::uint16_t> cases[] = {
        { KEY_A, 0 },
        { KEY_Z, 6 },
        { KEY_Q, 12 },
        { KEY_ENTER, 36 },
        { KEY_BACKSPACE, 51 },
        { KEY_DELETE, 117 },
        { KEY_INSERT, 114 },
        { KEY_LEFTMETA, 55 },
        { KEY_LEFTALT, 58 },
        { KEY_RIGHTCTRL, 62 },
        { KEY_FN, 63 },
        { KEY_GRAVE, 50 },
        { KEY_102ND, 10 },
        { KEY_NUMLOCK, 71 },
        { KEY_F1, 122 },
        { KEY_F20, 90 },
        { KEY_HANGEUL, 104 },
        { KEY_UP, 126 },
    };
    for (const auto& [evdev, mac] : cases)
        EXPECT_EQ(macKeyCodeForEvdev(evdev), mac) << "evdev " << evdev;
    // BTN_LEFT is a mouse button that shares evdev's number space with the keys, so it must be
    // turned down like an unknown code.
    EXPECT_FALSE(macKeyCodeForEvdev(KEY_PRINT));
    EXPECT_FALSE(macKeyCodeForEvdev(BTN_LEFT));
    EXPECT_FALSE(macKeyCodeForEvdev(0xFFFF));
    EXPECT_FALSE(evdevKeyCodeForMac(52));
    EXPECT_FALSE(evdevKeyCodeForMac(200));
}

} // namespace
} // namespace ov
