/*
 * Checks three rules used in observing the keyboard, each through plain values and no real events:
 * turning a raw event stamp into seconds, putting the observer's health into one line, and picking
 * the marked modifier events that count.
 */
#include "HelperHoldEventPolicy.h"
#include "HoldHelperMarker.h"
#include "ShortcutEventTime.h"
#include "ShortcutObserverHealth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ov {
namespace {

TEST(ShortcutEventTimeTest, TrustsOnlyAStampCloseBeforeReceipt)
{
    struct Case {
        const char* name;
        std::uint64_t raw;
        double receivedAt;
        // Nanoseconds per tick, used when the raw stamp is read as ticks.
        double scale;
        std::optional<double> expected;
    };
    // A stamp can be read as nanoseconds (raw / 1e9) or as ticks (raw * scale / 1e9). With 41.67
    // ns ticks, 2'399'808'015 is 2.4 s in the first reading, far too old, but about 99.992 s in
    // the second. Where both are plausible the one closer to receipt wins: 99.9001 over 99.9. The
    // rows put the limits between 2 and 3 s before receipt and between 1 and 3 ms after it.
    const Case cases[] = {
        { "zero stamp", 0, 100.0, 1.0, std::nullopt },
        { "receipt not finite", 99'500'000'000, std::numeric_limits<double>::infinity(), 1.0, std::nullopt },
        { "nanoseconds 0.5 s before", 99'500'000'000, 100.0, 1.0, 99.5 },
        { "2 s before", 98'000'000'000, 100.0, 1.0, 98.0 },
        { "3 s before in both readings", 97'000'000'000, 100.0, 1.0, std::nullopt },
        { "1 ms after", 100'001'000'000, 100.0, 1.0, 100.001 },
        { "3 ms after", 100'003'000'000, 100.0, 1.0, std::nullopt },
        { "ticks of 41.67 ns", 2'399'808'015, 100.0, 41.666666667, 2'399'808'015 * 41.666666667 / 1e9 },
        { "both plausible, ticks closer", 99'900'000'000, 100.0, 1.000001, 99'900'000'000 * 1.000001 / 1e9 },
        { "both plausible, equally close", 99'900'000'000, 100.0, 1.0, 99.9 },
    };
    for (const Case& c : cases) {
        const std::optional<double> got = ShortcutEventTime::normalized(c.raw, c.receivedAt, c.scale);
        // Fatal, so the dereferences below happen only when both sides hold a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            // The tolerance absorbs rounding, yet is far smaller than the 0.0001 s between the two
            // readings in the "ticks closer" row.
            EXPECT_NEAR(*got, *c.expected, 1e-9) << c.name;
        }
    }
}

TEST(ShortcutObserverHealthTest, SummaryNamesTheFirstMissingStep)
{
    // The down and up counts are fixed at 2 and 1; being unequal, they would show a swap in the
    // summary.
    const auto health = [](bool permission, bool tap, bool verified, bool fnRequired, bool fnVerified) {
        return ShortcutObserverHealth { permission, tap, verified, fnRequired, fnVerified, 2, 1, 0 };
    };
    // The first two rows leave the later flags true, so only the missing step can be named. When
    // Fn is required, its own verification decides: the last row is ready although the general
    // flag is false.
    const std::pair<ShortcutObserverHealth, std::string> cases[] = {
        { health(false, true, true, true, true), "Input Monitoring not available" },
        { health(true, false, true, true, true), "Keyboard observer not ready" },
        { health(true, true, false, false, false),
            "Passive HID observer · hold and release a configured shortcut to arm standby" },
        { health(true, true, true, false, false), "Passive HID observer · Fn 2 down / 1 up · ready" },
        { health(true, true, false, true, false),
            "Passive HID observer · Fn 2 down / 1 up · needs a press and release" },
        { health(true, true, false, true, true), "Passive HID observer · Fn 2 down / 1 up · ready" },
    };
    for (const auto& [value, summary] : cases)
        EXPECT_EQ(value.summary(), summary);
}

TEST(HelperHoldEventPolicyTest, AcceptsMarkedFlagsChangesOfTheLeftModifiersOnly)
{
    const std::uint64_t marker = holdHelperMarkerValue();
    for (std::uint16_t code : { 55, 58, 59 })
        EXPECT_TRUE(HelperHoldEventPolicy::accepts(KeyboardEventType::flagsChanged, code, marker)) << code;
    // Each refusal changes one thing in an accepted call: the key code, the event type or the
    // marker. Flipping a single marker bit is enough, so a merely nonzero marker does not pass.
    EXPECT_FALSE(HelperHoldEventPolicy::accepts(KeyboardEventType::flagsChanged, 54, marker));
    EXPECT_FALSE(HelperHoldEventPolicy::accepts(KeyboardEventType::flagsChanged, 63, marker));
    EXPECT_FALSE(HelperHoldEventPolicy::accepts(KeyboardEventType::keyDown, 58, marker));
    EXPECT_FALSE(HelperHoldEventPolicy::accepts(KeyboardEventType::flagsChanged, 58, marker ^ 1));
    EXPECT_FALSE(HelperHoldEventPolicy::accepts(KeyboardEventType::flagsChanged, 58, 0));
}

} // namespace
} // namespace ov
