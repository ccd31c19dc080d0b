/*
 * Checks the priority profile on its own, with hand-built devices and no service. A profile holds
 * three role slots and an optional saved order, and the tests follow it through its life: the
 * order is cleaned, turned into a list of uids, updated from the devices present, then written to
 * JSON and read back. The distinction behind most cases is between no order, where the role slots
 * count, and an order that exists but is empty, where they don't. The tests share no state, so
 * they can run in any order.
 */
#include "MicrophonePriorityProfile.h"

#include "MicrophoneDevices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ov {
namespace {

using namespace ov::testing;
using Entries = std::vector<PreferredMicrophone>;
using UIDs = std::vector<std::string>;

// Copies the characters without a terminating zero, so the result can be compared byte for byte
// with encoded JSON.
Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}

// Numbers the uids from 0, so no two are equal and only the length limit can shorten the list.
Entries manyEntries(int count)
{
    Entries entries;
    for (int i = 0; i < count; ++i) {
        entries.push_back({ "uid-" + std::to_string(i), "Mic " + std::to_string(i) });
    }
    return entries;
}

TEST(MicrophonePriorityProfileUnique, DropsEmptyAndRepeatedUIDsAndKeepsThirtyTwo)
{
    EXPECT_EQ(MicrophonePriorityProfile::unique({}), Entries {});
    // The entry without a uid goes although it has a name. Of the two entries for "a" the first
    // wins, so the name stays "One".
    EXPECT_EQ(MicrophonePriorityProfile::unique({ { "", "X" }, { "a", "One" }, { "a", "Two" } }),
        (Entries { { "a", "One" } }));
    const Entries forty = manyEntries(40);
    // The cut is made at the end: uid-0 to uid-31 stay and uid-32 to uid-39 go.
    EXPECT_EQ(MicrophonePriorityProfile::unique(forty), Entries(forty.begin(), forty.begin() + 32));
    const Entries thirtyTwo = manyEntries(32);
    EXPECT_EQ(MicrophonePriorityProfile::unique(thirtyTwo), thirtyTwo);
    // Thirty-two distinct after a repeat: the repeat does not use up a place.
    Entries withRepeat = manyEntries(32);
    // Gives 33 entries with uid-0 at both 0 and 1. Cutting to 32 before dropping the repeat would
    // lose uid-31.
    withRepeat.insert(withRepeat.begin() + 1, withRepeat.front());
    EXPECT_EQ(MicrophonePriorityProfile::unique(withRepeat), thirtyTwo);
}

TEST(MicrophonePriorityProfileOrder, EntriesDecideOnceTheyExist)
{
    struct Case {
        const char* name;
        MicrophonePriorityProfile profile;
        UIDs expected;
    };
    // The first three values are the role slots and the fourth is the order. An order that is
    // present but empty yields no uids even with all slots filled; only nullopt lets the slots
    // speak.
    const Case cases[] = {
        { "present but empty", { "r", "e", "b", Entries {} }, {} },
        { "entries cleaned", { "r", "e", "b", Entries { { "x", "" }, { "", "" }, { "y", "" }, { "x", "" } } },
            { "x", "y" } },
        { "slots in role order", { "r", "e", "b", std::nullopt }, { "r", "e", "b" } },
        { "shared slot listed once", { "u1", "u1", "", std::nullopt }, { "u1" } },
        { "no slots", { "", "", "", std::nullopt }, {} },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.profile.orderedUIDs(), c.expected) << c.name;
    }
}

TEST(MicrophonePriorityProfileObserve, RefreshesNamesOnlyFromPhysicalMicrophones)
{
    // Two present devices share the uid "desk" under different names. The one listed first
    // supplies the remembered name.
    AudioDevice renamed = usbMicrophone("desk", "Desk Mic (USB)");
    AudioDevice second = usbMicrophone("desk", "Second Desk");
    AudioDevice virtualDevice = loopback("lb");
    // With the three entries put in front there are 37. Dropping the second "desk" leaves 36, and
    // the cut to 32 ends the list at uid-29.
    Entries order = manyEntries(34);
    order.insert(order.begin(), { { "desk", "Desk Mic" }, { "lb", "Old Name" }, { "desk", "Repeat" } });
    MicrophonePriorityProfile profile { "r", "", "", order };

    profile.observe({ virtualDevice, renamed, second });
    ASSERT_TRUE(profile.entries);
    EXPECT_EQ(profile.entries->size(), 32u);
    EXPECT_EQ(profile.entries->at(0), (PreferredMicrophone { "desk", "Desk Mic (USB)" }));
    // A loopback is present under this uid, but it may not rename the entry. The entry itself
    // keeps its place.
    EXPECT_EQ(profile.entries->at(1), (PreferredMicrophone { "lb", "Old Name" }));
    EXPECT_EQ(profile.entries->at(2), (PreferredMicrophone { "uid-0", "Mic 0" }));
    EXPECT_EQ(profile.rodeUID, "r");

    // Repeats and the excess go even with no device present.
    MicrophonePriorityProfile alone { "", "", "", Entries { { "a", "A" }, { "a", "B" } } };
    alone.observe({});
    EXPECT_EQ(alone.entries, (Entries { { "a", "A" } }));
}

TEST(MicrophonePriorityProfileObserve, FillsRoleSlotsWhileNoOrderExists)
{
    // B is listed before A in the first case below, so finding A in the slot shows that the uid
    // decides and not the enumeration.
    const AudioDevice rodeB = rodeMicrophone("B", 1);
    const AudioDevice rodeA = rodeMicrophone("A", 2);
    const AudioDevice pods = earPods("pods-1", 3);
    const AudioDevice builtIn = builtInMicrophone("BuiltInMicrophoneDevice", 4);
    AudioDevice formerBuiltIn = builtInMicrophone("old-built-in", 5);
    formerBuiltIn.transport = code("usb "); // still usable, no longer the built-in one
    AudioDevice deadRode = rodeMicrophone("C", 6);
    deadRode.alive = false;

    struct Case {
        const char* name;
        MicrophonePriorityProfile before;
        std::vector<AudioDevice> devices;
        MicrophonePriorityProfile after;
    };
    // The built-in slot is stricter than the first one: a present device of another kind keeps the
    // first slot, but loses the built-in slot as soon as a real built-in microphone is there. With
    // no candidate, a slot keeps what it had, even a uid that is gone.
    const Case cases[] = {
        { "empty slots take the first uid of each kind", {}, { builtIn, rodeB, pods, rodeA },
            { rodeA.uid, pods.uid, builtIn.uid, std::nullopt } },
        { "a stale uid stays when no microphone of the kind is present",
            { "gone-rode", "gone-pods", "gone-built-in", std::nullopt }, { usbMicrophone("other", "Other") },
            { "gone-rode", "gone-pods", "gone-built-in", std::nullopt } },
        { "a present uid keeps its slot whatever its kind", { "other", "", "", std::nullopt },
            { rodeA, usbMicrophone("other", "Other") }, { "other", "", "", std::nullopt } },
        { "the built-in slot follows the classification", { "", "", formerBuiltIn.uid, std::nullopt },
            { formerBuiltIn, builtIn }, { "", "", builtIn.uid, std::nullopt } },
        { "the built-in slot keeps its uid without a built-in microphone", { "", "", formerBuiltIn.uid, std::nullopt },
            { formerBuiltIn }, { "", "", formerBuiltIn.uid, std::nullopt } },
        { "unusable devices are no candidates", {}, { deadRode, loopback("BlackHole2ch_UID") }, {} },
    };
    for (const Case& c : cases) {
        MicrophonePriorityProfile profile = c.before;
        profile.observe(c.devices);
        // Comparing whole profiles also shows that the other slots are untouched and that
        // observing devices does not create an order.
        EXPECT_EQ(profile, c.after) << c.name;
    }
}

TEST(MicrophonePriorityProfileObserve, SortsCandidatesByNormalisedUID)
{
    // "e" with a combining accent normalises to U+00E9, which sorts after
    // every ASCII letter; unnormalised, its leading "e" would sort before "z".
    // Upper case sorts before lower case.
    const AudioDevice decomposed = rodeMicrophone("e\u0301", 1);
    const AudioDevice ascii = rodeMicrophone("z", 2);
    const AudioDevice upper = rodeMicrophone("Z", 3);
    MicrophonePriorityProfile profile;
    profile.observe({ decomposed, ascii, upper });
    // By code point "Z" (U+005A) comes before "z" (U+007A), and both before U+00E9, although the
    // accented uid is listed first.
    EXPECT_EQ(profile.rodeUID, upper.uid);
    MicrophonePriorityProfile withoutUpper;
    withoutUpper.observe({ decomposed, ascii });
    EXPECT_EQ(withoutUpper.rodeUID, ascii.uid);
}

TEST(PreferredMicrophoneStoredForm, NeedsBothStringMembers)
{
    struct Case {
        const char* json;
        std::optional<Entries> expected;
    };
    // One bad element rejects the whole list instead of being skipped, and unknown members are
    // ignored. An empty array is a valid result, distinct from the nullopt of unreadable input.
    const Case cases[] = {
        { R"([{"uid": "a", "name": "Desk", "extra": 5}])", Entries { { "a", "Desk" } } },
        { R"([])", Entries {} },
        { R"([{"uid": "a"}])", std::nullopt },
        { R"([{"uid": "a", "name": 3}])", std::nullopt },
        { R"([{"uid": "a", "name": "A"}, "b"])", std::nullopt },
        { R"({"uid": "a", "name": "A"})", std::nullopt },
        { "garbage", std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreferredMicrophone::decodeList(bytes(c.json)), c.expected) << c.json;
    }
}

TEST(PreferredMicrophoneStoredForm, OrderRoundTripsAndAnAbsentOrderIsAnEmptyArray)
{
    // "b" stands before "a" so that sorting would show, and the names carry a non-ASCII letter and
    // quotes that need escaping.
    const Entries order { { "b", "RØDE NT-USB+" }, { "a", "Desk \"Mic\"" } };
    MicrophonePriorityProfile profile { "", "", "", order };
    EXPECT_EQ(PreferredMicrophone::decodeList(profile.encodedOrder()), order);
    // Reading "[]" back gives a present, empty order, so this form alone can't tell an absent
    // order from an emptied one.
    EXPECT_EQ(MicrophonePriorityProfile {}.encodedOrder(), bytes("[]"));
}

} // namespace
} // namespace ov
