/*
 * Turns the text of a feed into checked items and picks the one to announce. parse() gives up the
 * whole feed at its first faulty item, while newestUpdate() merely skips an item it cannot use.
 * Items keep version and build as text, so newestUpdate() parses them again to compare them as
 * numbers. Nothing is kept between calls.
 */
#include "UpdateFeed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace ov {

namespace {

using Json = nlohmann::json;

// `index` counts from 0 and the sentence from 1: index 0 is reported as "item 1".
std::string itemFault(std::size_t index, const std::string& what)
{
    return "The update feed's item " + std::to_string(index + 1) + " " + what;
}

// An https address with something after the scheme; the updater parses it
// again before it opens it.
bool isHttpsAddress(const std::string& url)
{
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) {
        return false;
    }
    return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
    });
}

} // namespace

std::optional<std::vector<std::uint64_t>> parseDottedNumber(std::string_view text)
{
    std::vector<std::uint64_t> parts;
    std::size_t start = 0;
    while (true) {
        // Without a further dot find() gives npos, which min() turns into the end of the text:
        // "1.10" is cut at 1, then at 4.
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        // from_chars would stop at a stray character and still report success, reading "1a" as 1,
        // so the digits are checked first. A final dot, as in "1.", leaves an empty part and fails
        // here.
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
        if (result.ec != std::errc{}) {
            return std::nullopt;
        }
        parts.push_back(value);
        if (end == text.size()) {
            return parts;
        }
        start = end + 1;
    }
}

int compareDottedNumbers(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b)
{
    const std::size_t count = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t x = i < a.size() ? a[i] : 0;
        const std::uint64_t y = i < b.size() ? b[i] : 0;
        // The first differing part decides: {1, 10} is above {1, 9, 5} because 10 > 9.
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

std::variant<UpdateFeed, std::string> UpdateFeed::parse(std::string_view json)
{
    // The last argument turns exceptions off; a syntax error then gives a discarded value, tested
    // next.
    const Json document = Json::parse(json.begin(), json.end(), nullptr, false);
    if (document.is_discarded()) {
        return std::string("The update feed is not valid JSON");
    }
    // The order matters: operator[] on a const object needs the key to exist.
    if (!document.is_object() || !document.contains("items") || !document["items"].is_array()) {
        return std::string("The update feed has no list of items");
    }
    UpdateFeed feed;
    const Json& items = document["items"];
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& entry = items[i];
        if (!entry.is_object()) {
            return itemFault(i, "is not an object");
        }
        UpdateItem item;
        // Null stands for both a missing key and a value that is not text. The pointer leads into
        // `document`, so the text is copied into `item`.
        const auto text = [&entry](const char* key) -> const std::string* {
            const auto found = entry.find(key);
            return found != entry.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
        };
        const std::string* version = text("version");
        if (!version || !parseDottedNumber(*version)) {
            return itemFault(i, "has no dotted-number version");
        }
        item.version = *version;
        const auto build = entry.find("build");
        // The parser stores 140 as unsigned, but -3 as signed and 1.5 as floating point; those two
        // fall through to the fault below.
        if (build != entry.end() && build->is_number_unsigned()) {
            item.build = std::to_string(build->get<std::uint64_t>());
        } else if (const std::string* buildText = text("build"); buildText && parseDottedNumber(*buildText)) {
            item.build = *buildText;
        } else {
            return itemFault(i, "has no dotted-number build");
        }
        const auto channel = entry.find("channel");
        // An explicit null counts as no channel.
        if (channel != entry.end() && !channel->is_null()) {
            if (!channel->is_string()) {
                return itemFault(i, "has a channel that is not text");
            }
            item.channel = channel->get<std::string>();
        }
        const std::string* url = text("url");
        if (!url || !isHttpsAddress(*url)) {
            return itemFault(i, "has no https download address");
        }
        item.url = *url;
        const std::string* notes = text("notes");
        if (!notes) {
            return itemFault(i, "has no release notes");
        }
        item.notes = *notes;
        feed.items.push_back(std::move(item));
    }
    return feed;
}

std::optional<UpdateItem> newestUpdate(const UpdateFeed& feed, std::string_view currentVersion,
                                       std::string_view currentBuild, const std::set<std::string>& allowedChannels)
{
    const auto runningVersion = parseDottedNumber(currentVersion);
    const auto runningBuild = parseDottedNumber(currentBuild);
    // An unreadable running version looks to the caller just like having no update.
    if (!runningVersion || !runningBuild) {
        return std::nullopt;
    }
    // Version first, then build.
    const auto compare = [](const std::vector<std::uint64_t>& versionA, const std::vector<std::uint64_t>& buildA,
                            const std::vector<std::uint64_t>& versionB, const std::vector<std::uint64_t>& buildB) {
        const int byVersion = compareDottedNumbers(versionA, versionB);
        return byVersion != 0 ? byVersion : compareDottedNumbers(buildA, buildB);
    };
    const UpdateItem* best = nullptr;
    std::vector<std::uint64_t> bestVersion, bestBuild;
    for (const UpdateItem& item : feed.items) {
        if (item.channel && !allowedChannels.contains(*item.channel)) {
            continue;
        }
        const auto version = parseDottedNumber(item.version);
        const auto build = parseDottedNumber(item.build);
        // Equal counts as not newer: with 1.2 build 140 running, an item 1.2.0 build 140 is
        // skipped.
        if (!version || !build || compare(*version, *build, *runningVersion, *runningBuild) <= 0) {
            continue;
        }
        // Strictly greater, so the earlier of two equal items wins.
        if (!best || compare(*version, *build, bestVersion, bestBuild) > 0) {
            best = &item;
            bestVersion = *version;
            bestBuild = *build;
        }
    }
    return best ? std::optional<UpdateItem>(*best) : std::nullopt;
}

} // namespace ov
