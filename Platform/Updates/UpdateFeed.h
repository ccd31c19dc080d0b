#pragma once
// The update feed: a JSON document that announces versions,
//   {"items": [{"version": "1.2.0", "build": "140", "channel": "beta",
//               "url": "https://…", "notes": "…"}, …]}
// "channel" is optional (absent: the default channel); "build" is a dotted
// number as text or a whole JSON number; "url" must be https. The feed is
// parsed only after its signature was checked.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ov {

struct UpdateItem {
    std::string version;
    std::string build;
    std::optional<std::string> channel;
    std::string url;
    std::string notes;

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

struct UpdateFeed {
    std::vector<UpdateItem> items;

    // The feed, or a sentence that names the first fault (no final stop).
    static std::variant<UpdateFeed, std::string> parse(std::string_view json);
};

// "1.10.2" gives {1, 10, 2}; nothing when a part is empty, not decimal
// digits or beyond 64 bits.
std::optional<std::vector<std::uint64_t>> parseDottedNumber(std::string_view text);
// Negative, zero or positive; missing trailing parts count as 0 ("1.2" equals
// "1.2.0").
int compareDottedNumbers(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

// The newest item (by version, then build) whose channel is absent or
// allowed and that is newer than the running version and build; nothing
// when none is. The running version and build must be dotted numbers.
std::optional<UpdateItem> newestUpdate(const UpdateFeed& feed, std::string_view currentVersion,
                                       std::string_view currentBuild, const std::set<std::string>& allowedChannels);

} // namespace ov
