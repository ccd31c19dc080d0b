/*
 * Pins down the values around a hold trigger: modifier titles, which modifier and key combinations
 * are supported, the JSON form of a trigger list, and the text form of its identifiers. Reading a
 * list and judging its triggers are separate steps, so decodeList() may return a trigger that
 * isSupported() would refuse. Fixed identifiers make the encoded text predictable, while random
 * ones are checked only for their format.
 */
#include "HoldTrigger.h"

#include <gtest/gtest.h>

#include <string>

namespace ov {
namespace {

// parse() returns an optional, so the dereference relies on the text being a valid identifier.
const Uuid kFirst = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kSecond = *Uuid::parse("00000000-0000-4000-8000-00000000002A");

// Copies byte for byte, as text() does the other way, so the UTF-8 bytes of a character such as é
// reach the comparison unchanged.
Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}
std::string text(const Data& data)
{
    return std::string(data.begin(), data.end());
}

TEST(HoldModifiersTest, TitlesFollowTheMemberOrder)
{
    const std::pair<std::uint64_t, std::string> cases[] = {
        { 0, "" },
        { 1, "Control" },
        { 3, "Control + Option" },
        { 12, "Command + Shift" },
        { 16, "Fn / Globe" },
        { 31, "Control + Option + Command + Shift + Fn / Globe" },
        // Bits beyond the five members have no title.
        { 32 | 2, "Option" },
    };
    for (const auto& [raw, title] : cases)
        EXPECT_EQ(HoldModifiers { raw }.title(), title) << raw;
}

TEST(HoldTriggerTest, SupportedTriggersHaveKnownModifiersAndAnOrdinaryKey)
{
    struct Case {
        std::uint64_t modifiers;
        std::optional<std::uint16_t> key;
        bool supported;
    };
    // Modifiers 33 is 32 + 1: one unknown bit spoils the known Control bit. Key 0 is a real key,
    // distinct from no key at all. The key cases probe edges: 53 and 64 pass while 54, 60 and 63
    // between them fail, and 127 passes while 128 fails. A key does not make up for missing
    // modifiers, as the last case shows.
    const Case cases[] = {
        { 3, std::nullopt, true },
        { 31, std::nullopt, true },
        { 0, std::nullopt, false },
        { 32, std::nullopt, false },
        { 33, std::nullopt, false },
        { 12, 2, true },
        { 12, 0, true },
        { 12, 53, true },
        { 12, 64, true },
        { 12, 127, true },
        { 12, 54, false },
        { 12, 60, false },
        { 12, 63, false },
        { 12, 128, false },
        { 12, 200, false },
        { 0, 2, false },
    };
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    for (const Case& c : cases)
        EXPECT_EQ((HoldTrigger { kFirst, { c.modifiers }, c.key, {} }.isSupported()), c.supported)
            << c.modifiers << " key " << c.key.value_or(9999);
}

TEST(HoldTriggerTest, TitleAddsTheKeyName)
{
    EXPECT_EQ((HoldTrigger { kFirst, { 3 }, {}, {} }.title()), "Control + Option");
    EXPECT_EQ((HoldTrigger { kFirst, { 12 }, 122, {} }.title()), "Command + Shift + F1");
    // The label "Talk" does not appear in the title.
    EXPECT_EQ((HoldTrigger { kFirst, { 1 }, 49, "Talk" }.title()), "Control + Space");
}

TEST(HoldTriggerTest, ListsEncodeCompactlyInFieldOrder)
{
    // The first trigger shows that an empty key and label are left out rather than written as
    // null. The second shows that quotes are escaped while the slash and é are written as they
    // are.
    const std::vector<HoldTrigger> triggers {
        { kFirst, { 3 }, std::nullopt, std::nullopt },
        { kSecond, { 12 }, 2, "Talk \"now\" / é" },
    };
    const std::optional<Data> data = HoldTrigger::encodeList(triggers);
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(data);
    EXPECT_EQ(text(*data),
        "[{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"modifiers\":3},"
        "{\"id\":\"00000000-0000-4000-8000-00000000002A\",\"modifiers\":12,\"keyCode\":2,"
        "\"label\":\"Talk \\\"now\\\" / é\"}]");
    EXPECT_EQ(HoldTrigger::decodeList(*data), triggers);
    EXPECT_EQ(text(*HoldTrigger::encodeList({})), "[]");
    // A label that is not text cannot be stored.
    EXPECT_FALSE(HoldTrigger::encodeList({ { kFirst, { 3 }, std::nullopt, std::string("\xff\xfe") } }));
}

TEST(HoldTriggerTest, DecodingAcceptsOnlyTheStoredShape)
{
    const std::string id = "\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"";
    // An explicit null counts as absent, a lower-case id is read, and an unknown member is
    // ignored. Numbers must be whole, not negative and within their field: key code 65536 is one
    // more than 16 bits can hold.
    const std::pair<std::string, bool> cases[] = {
        { "[{" + id + ",\"modifiers\":3,\"keyCode\":null,\"label\":null}]", true },
        { "[{\"id\":\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\",\"modifiers\":3}]", true },
        { "[{" + id + ",\"modifiers\":3,\"extra\":[1]}]", true },
        { "[{" + id + ",\"modifiers\":99}]", true }, // unsupported, but readable; restore judges it
        { "[{" + id + "}]", false },
        { "[{\"modifiers\":3}]", false },
        { "[{\"id\":\"E621E1F8C36C495A93FC0C247A3E6E5F\",\"modifiers\":3}]", false },
        { "[{\"id\":7,\"modifiers\":3}]", false },
        { "[{" + id + ",\"modifiers\":-1}]", false },
        { "[{" + id + ",\"modifiers\":3.5}]", false },
        { "[{" + id + ",\"modifiers\":\"3\"}]", false },
        { "[{" + id + ",\"modifiers\":3,\"keyCode\":65536}]", false },
        { "[{" + id + ",\"modifiers\":3,\"label\":5}]", false },
        { "[3]", false },
        { "{\"triggers\":[]}", false },
        { "[{" + id + ",\"modifiers\":3}", false },
        { "", false },
    };
    for (const auto& [json, readable] : cases)
        EXPECT_EQ(HoldTrigger::decodeList(bytes(json)).has_value(), readable) << json;
}

TEST(UuidTest, RandomIdentifiersAreVersionFourAndReadBack)
{
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    const std::string textForm = a.text();
    // 32 digits and 4 hyphens; the fixed positions read below need this length.
    ASSERT_EQ(textForm.size(), 36u);
    // Index 14 opens the third group and holds the version; index 19 opens the fourth, whose top
    // two bits are 10, leaving 8, 9, A or B.
    EXPECT_EQ(textForm[14], '4');
    EXPECT_NE(std::string("89AB").find(textForm[19]), std::string::npos);
    // Written in upper case only, although lower case can be read back.
    EXPECT_EQ(textForm.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(Uuid::parse(textForm), a);
    // In turn: empty, one digit short, an underscore in place of a hyphen, a letter that is not
    // hexadecimal, and braces.
    for (const char* bad : { "", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
             "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}" })
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

} // namespace
} // namespace ov
