/*
 * Pins what comes out of restoring saved hold triggers and the processing mode: a valid list
 * unchanged, three suggested triggers where nothing is stored, and an empty list with an issue
 * text where the data is refused. The first tests hand bytes straight to
 * ShortcutConfiguration::restore; the later ones go through ShortcutSettings and an in-memory
 * store. The helpers build lists that the refusal cases then spoil.
 */
#include "ShortcutConfiguration.h"
#include "ShortcutSettings.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// Compared as a whole, so a change of wording in the restoring code has to be made here too.
const std::string kUnreadable = "Saved shortcuts could not be read safely. Reset suggested shortcuts or record a new "
                                "one; processing stays on if observation is unavailable.";

// Control with key codes 0 to count - 1. The differing codes keep the entries from being
// duplicates of each other, and each has its own random id.
std::vector<HoldTrigger> validTriggers(std::size_t count)
{
    std::vector<HoldTrigger> triggers;
    for (std::size_t i = 0; i < count; ++i)
        triggers.push_back({ Uuid::random(), HoldModifiers::control, static_cast<std::uint16_t>(i), std::nullopt });
    return triggers;
}

// Dereferences the optional unchecked, so callers must pass triggers that encode; one with a label
// that is not valid text would not.
Data encoded(const std::vector<HoldTrigger>& triggers)
{
    return *HoldTrigger::encodeList(triggers);
}

// The modifiers are bit sets: 3 is Control + Option (1 | 2), 5 is Control + Command (1 | 4) and 16
// is Fn alone.
void expectSuggested(const std::vector<HoldTrigger>& triggers)
{
    // A fatal assertion returns from this helper only: it guards the indexing below, while the
    // calling test carries on.
    ASSERT_EQ(triggers.size(), 3u);
    EXPECT_EQ(triggers[0].modifiers, HoldModifiers { 3 });
    EXPECT_EQ(triggers[1].modifiers, HoldModifiers { 5 });
    EXPECT_EQ(triggers[2].modifiers, HoldModifiers { 16 });
    for (const HoldTrigger& trigger : triggers) {
        EXPECT_EQ(trigger.keyCode, std::nullopt);
        EXPECT_EQ(trigger.label, std::nullopt);
    }
    EXPECT_NE(triggers[0].id, triggers[1].id);
    EXPECT_NE(triggers[1].id, triggers[2].id);
}

TEST(ShortcutConfigurationTest, NoSavedDataGivesTheSuggestedTriggers)
{
    const ShortcutConfiguration::Restored restored = ShortcutConfiguration::restore(std::nullopt);
    expectSuggested(restored.triggers);
    EXPECT_EQ(restored.issue, std::nullopt);
    // Suggested triggers get new random ids on every restore, so an id taken from one call does
    // not match the next until the list has been saved.
    EXPECT_NE(ShortcutConfiguration::restore(std::nullopt).triggers[0].id, restored.triggers[0].id);
}

TEST(ShortcutConfigurationTest, UnsafeDataGivesNoTriggersAndSaysSo)
{
    // The two triggers still differ in key code (0 and 1); the shared id alone makes the list
    // unreadable.
    std::vector<HoldTrigger> repeated = validTriggers(2);
    repeated[1].id = repeated[0].id;
    const std::pair<const char*, Data> cases[] = {
        { "not JSON", Data { 'n', 'o' } },
        { "empty", Data {} },
        { "13 triggers", encoded(validTriggers(13)) },
        { "a repeated id", encoded(repeated) },
    };
    for (const auto& [name, data] : cases) {
        const ShortcutConfiguration::Restored restored = ShortcutConfiguration::restore(data);
        EXPECT_TRUE(restored.triggers.empty()) << name;
        EXPECT_EQ(restored.issue, kUnreadable) << name;
    }
}

TEST(ShortcutConfigurationTest, ARefusedTriggerAsksForReviewWithTheFirstError)
{
    std::vector<HoldTrigger> triggers = validTriggers(3);
    // Two triggers are refused for different reasons: key 60 is unsupported, and 17 is Fn with
    // Control (16 | 1), which has its own error text. The issue quotes the one that comes first in
    // the list.
    triggers[1].keyCode = 60;
    triggers[2].modifiers = HoldModifiers { 17 };
    const ShortcutConfiguration::Restored restored = ShortcutConfiguration::restore(encoded(triggers));
    // One refused trigger drops the whole list, the valid first one included.
    EXPECT_TRUE(restored.triggers.empty());
    EXPECT_EQ(restored.issue,
        "Saved shortcuts need review: Choose modifiers with one supported key, or a "
        "modifier-only hold. Reset or record a supported shortcut.");
}

TEST(ShortcutConfigurationTest, AValidListComesBackAsSavedWarningsAndAll)
{
    // Twelve is the most; Control and Control + Option overlap (a warning).
    std::vector<HoldTrigger> triggers = validTriggers(10);
    // Ten key holds plus these two make twelve. One has a label and the others none, so both forms
    // must survive the round trip.
    triggers.push_back({ Uuid::random(), HoldModifiers::control, std::nullopt, "Left hand" });
    triggers.push_back({ Uuid::random(), HoldModifiers::control | HoldModifiers::option, std::nullopt, std::nullopt });
    const ShortcutConfiguration::Restored restored = ShortcutConfiguration::restore(encoded(triggers));
    EXPECT_EQ(restored.triggers, triggers);
    EXPECT_EQ(restored.issue, std::nullopt);
}

TEST(ShortcutSettingsTest, ProcessingModeIsPushToProcessOnlyForItsExactWord)
{
    // The word is matched case and all. Anything else, be it a missing value, another spelling or
    // an integer, falls back to alwaysOn.
    const std::pair<std::optional<DefaultsValue>, ProcessingMode> cases[] = {
        { std::nullopt, ProcessingMode::alwaysOn },
        { DefaultsValue { std::string("pushToProcess") }, ProcessingMode::pushToProcess },
        { DefaultsValue { std::string("PushToProcess") }, ProcessingMode::alwaysOn },
        { DefaultsValue { std::string("alwaysOn") }, ProcessingMode::alwaysOn },
        { DefaultsValue { std::int64_t { 1 } }, ProcessingMode::alwaysOn },
    };
    for (const auto& [stored, mode] : cases) {
        // A new store for each row keeps a value from one row out of the next.
        MemoryUserDefaults defaults;
        if (stored)
            defaults.set("processingMode", *stored);
        EXPECT_EQ(ShortcutSettings::loadProcessingMode(&defaults), mode);
    }
    EXPECT_EQ(ShortcutSettings::loadProcessingMode(nullptr), ProcessingMode::alwaysOn);

    MemoryUserDefaults defaults;
    // Each mode is checked at both ends: the raw word that lands in the store, and the way back
    // from it.
    for (ProcessingMode mode : allProcessingModes) {
        ShortcutSettings::saveProcessingMode(defaults, mode);
        EXPECT_EQ(defaults.string("processingMode"), std::string(rawValue(mode)));
        EXPECT_EQ(ShortcutSettings::loadProcessingMode(&defaults), mode);
        EXPECT_EQ(processingModeFromRaw(rawValue(mode)), mode);
    }
    // The raw conversion reports an unknown word as nullopt; the fallback to alwaysOn belongs to
    // loading.
    EXPECT_EQ(processingModeFromRaw("always"), std::nullopt);
}

TEST(ShortcutSettingsTest, HoldTriggersRoundTripThroughTheStore)
{
    MemoryUserDefaults defaults;
    // An empty store and no store at all give the same suggestions.
    expectSuggested(ShortcutSettings::loadHoldTriggers(&defaults).triggers);
    expectSuggested(ShortcutSettings::loadHoldTriggers(nullptr).triggers);

    // Command + Shift (4 | 8 = 12) with a key and a label, and Fn with neither, so the optional
    // fields are tried both set and unset.
    const std::vector<HoldTrigger> triggers { { Uuid::random(), HoldModifiers { 12 }, 2, "Talk" },
        { Uuid::random(), HoldModifiers::fn, std::nullopt, std::nullopt } };
    ASSERT_TRUE(ShortcutSettings::saveHoldTriggers(defaults, triggers));
    // The list is stored as data under this key, which is why the string put there further down is
    // of the wrong kind.
    ASSERT_TRUE(defaults.data("holdTriggers"));
    const ShortcutConfiguration::Restored restored = ShortcutSettings::loadHoldTriggers(&defaults);
    EXPECT_EQ(restored.triggers, triggers);
    EXPECT_EQ(restored.issue, std::nullopt);

    // A list that cannot be encoded leaves the saved one alone.
    EXPECT_FALSE(ShortcutSettings::saveHoldTriggers(
        defaults, { { Uuid::random(), HoldModifiers::fn, std::nullopt, std::string("\xc3") } }));
    // The label just tried is the first byte of a two-byte UTF-8 sequence with nothing after it.
    // The older list still loads, so a failed save must write nothing.
    EXPECT_EQ(ShortcutSettings::loadHoldTriggers(&defaults).triggers, triggers);

    // A value of the wrong kind counts as none saved.
    defaults.setString("holdTriggers", "[]");
    // The outcome differs from that of unreadable data, which gives an empty list instead of the
    // suggestions.
    expectSuggested(ShortcutSettings::loadHoldTriggers(&defaults).triggers);
}

} // namespace
} // namespace ov
