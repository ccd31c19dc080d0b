/*
 * Tests the parts of the update decision that need no network: reading and comparing dotted
 * numbers, parsing a feed into items or a fault text, and choosing an item for the running build.
 * The choice builds on the comparison, with the version deciding first and the build breaking
 * ties.
 */
#include "UpdateFeed.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

namespace ov {
namespace {

TEST(UpdateFeedTest, DottedNumbersCompareByTheirParts)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Parts compare as numbers, so 1.2 comes before 1.10 although plain text order says otherwise.
    // Missing parts count as zero, which makes 1.2 equal 1.2.0.
    const Case cases[] = {{"1.2", "1.10", -1}, {"1.2", "1.2.0", 0}, {"2", "1.99.99", 1}, {"0.1.0", "0.1", 0},
                          {"10.0", "9.9", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(compareDottedNumbers(*parseDottedNumber(c.a), *parseDottedNumber(c.b)), c.order)
            << c.a << " vs " << c.b;
    }
    // Every part needs at least one digit and nothing but digits, without signs or spaces. The
    // last sample is larger than a 64-bit integer can hold and must be refused, not wrapped
    // around.
    for (const char* bad : {"", "1.", ".1", "1..2", "1.2a", "v1", "-1", "1 .2", "99999999999999999999"})
        EXPECT_FALSE(parseDottedNumber(bad)) << '"' << bad << '"';
}

TEST(UpdateFeedTest, ParsingNamesTheFirstFault)
{
    struct Case {
        const char* json;
        const char* fault; // empty: parses
    };
    // The valid samples mark what is tolerated: a build given as number or text, a null channel,
    // an upper-case scheme and empty notes. Missing notes are a fault, though. Items are counted
    // from 1 in the messages, and one bad item spoils the whole feed even when the item before it
    // is good.
    const Case cases[] = {
        {R"({"items":[]})", ""},
        {R"({"items":[{"version":"1.2","build":7,"url":"https://x.org/a","notes":"n"}]})", ""},
        {R"({"items":[{"version":"1.2","build":"7","channel":null,"url":"HTTPS://x.org/a","notes":""}]})", ""},
        {R"({"items":)", "The update feed is not valid JSON"},
        {R"([1,2])", "The update feed has no list of items"},
        {R"({"items":{}})", "The update feed has no list of items"},
        {R"({"items":[3]})", "The update feed's item 1 is not an object"},
        {R"({"items":[{"version":"1.2","build":"7","url":"https://x.org/a","notes":"n"},{"version":"beta",)"
         R"("build":"7","url":"https://x.org/a","notes":"n"}]})",
         "The update feed's item 2 has no dotted-number version"},
        {R"({"items":[{"version":"1.2","build":-7,"url":"https://x.org/a","notes":"n"}]})",
         "The update feed's item 1 has no dotted-number build"},
        {R"({"items":[{"version":"1.2","build":"7","channel":1,"url":"https://x.org/a","notes":"n"}]})",
         "The update feed's item 1 has a channel that is not text"},
        {R"({"items":[{"version":"1.2","build":"7","url":"http://x.org/a","notes":"n"}]})",
         "The update feed's item 1 has no https download address"},
        {R"j({"items":[{"version":"1.2","build":"7","url":"javascript:alert(1)","notes":"n"}]})j",
         "The update feed's item 1 has no https download address"},
        {R"({"items":[{"version":"1.2","build":"7","url":"https://x.org/a"}]})",
         "The update feed's item 1 has no release notes"},
    };
    for (const auto& c : cases) {
        const auto parsed = UpdateFeed::parse(c.json);
        if (*c.fault == '\0') {
            EXPECT_TRUE(std::holds_alternative<UpdateFeed>(parsed)) << c.json;
        } else {
            // The result holds either a feed or a message, so the held type is checked before
            // std::get, which throws on the wrong one.
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.json;
            EXPECT_EQ(std::get<std::string>(parsed), c.fault);
        }
    }
}

TEST(UpdateFeedTest, TheNewestAllowedItemNewerThanTheRunningBuildIsChosen)
{
    const auto item = [](const char* version, const char* build, std::optional<std::string> channel) {
        return UpdateItem{version, build, std::move(channel), std::string("https://x.org/") + version, ""};
    };
    UpdateFeed feed;
    // The nightly item has the highest version but the lowest build, 90, so ranking by build would
    // be caught. The two 1.3.0 items differ only in build.
    feed.items = {item("1.2.0", "100", std::nullopt), item("1.3.0", "120", std::nullopt),
                  item("1.3.0", "121", std::nullopt), item("1.4.0", "130", "beta"), item("1.10.0", "90", "nightly")};
    struct Case {
        const char* name;
        const char* version;
        const char* build;
        std::set<std::string> channels;
        const char* expected; // "": none
        const char* expectedBuild;
    };
    // From 1.2.0 build 100 with no extra channels, both 1.3.0 items are newer and build 121 wins
    // the tie. A running 1.5 build 1 gets nothing: 1.4.0 is lower, and its larger build, 130, does
    // not count. A running version that cannot be parsed gets no offer at all.
    const Case cases[] = {
        {"default channel", "1.2.0", "100", {}, "1.3.0", "121"},
        {"beta allowed, the newer nightly not", "1.2.0", "100", {"beta"}, "1.4.0", "130"},
        {"nightly allowed", "1.2.0", "100", {"nightly"}, "1.10.0", "90"},
        {"same version, newer build", "1.3.0", "120", {}, "1.3.0", "121"},
        {"already newest", "1.3.0", "121", {}, "", ""},
        {"a newer running build is not downgraded", "1.5", "1", {"beta"}, "", ""},
        {"only beta is newer, beta off", "1.3.0", "121", {}, "", ""},
        {"running version not a number", "development", "1", {}, "", ""},
    };
    for (const auto& c : cases) {
        const auto chosen = newestUpdate(feed, c.version, c.build, c.channels);
        if (*c.expected == '\0') {
            EXPECT_FALSE(chosen) << c.name;
        } else {
            // The assertion stops the test before an empty result is dereferenced below.
            ASSERT_TRUE(chosen) << c.name;
            EXPECT_EQ(chosen->version, c.expected) << c.name;
            EXPECT_EQ(chosen->build, c.expectedBuild) << c.name;
        }
    }
}

} // namespace
} // namespace ov
