#pragma once
// Judges a hold shortcut against the others: an error means it must not be
// saved; a warning is advice shown with a saved shortcut.

#include "HoldTrigger.h"

#include <optional>
#include <string>
#include <vector>

namespace ov {

class ShortcutValidation {
public:
    // At most one of the two is set.
    struct Result {
        std::optional<std::string> error;
        std::optional<std::string> warning;
        friend bool operator==(const Result&, const Result&) = default;
    };

    // `others` may hold `trigger` itself; it is skipped by id. The first
    // rule that applies decides.
    static Result inspect(const HoldTrigger& trigger, const std::vector<HoldTrigger>& others);
};

} // namespace ov
