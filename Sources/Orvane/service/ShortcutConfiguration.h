#pragma once
// Restores the saved list of hold shortcuts, or the three suggested ones
// when nothing was saved. Unreadable or unsafe data never stops processing:
// it gives an empty list and an issue text that the service shows.

#include "HoldTrigger.h"

#include <optional>
#include <string>
#include <vector>

namespace ov {

class ShortcutConfiguration {
public:
    struct Restored {
        std::vector<HoldTrigger> triggers;
        std::optional<std::string> issue;
    };

    // The most shortcuts a list may hold.
    static constexpr std::size_t maxTriggers = 12;

    // No data: the suggested triggers. Data that does not decode, holds more
    // than 12 triggers or repeats an id: no triggers and the "could not be
    // read safely" issue. A trigger that inspection refuses: no triggers
    // and a "need review" issue naming the first error. Otherwise the list
    // as saved; warnings are not reported here.
    static Restored restore(const std::optional<Data>& data);

    // Control + Option, Control + Command and Fn / Globe, each with a fresh
    // id, no key and no label.
    static std::vector<HoldTrigger> suggestedTriggers();
};

} // namespace ov
