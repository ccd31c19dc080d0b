/*
 * Builds the title of a modifier set by walking a fixed table, so the order does not depend on how
 * the set was made: raw value 17 gives "Control + Fn / Globe".
 */
#include "HoldModifiers.h"

#include <string_view>
#include <utility>

namespace ov {

std::string HoldModifiers::title() const
{
    static constexpr std::pair<HoldModifiers, std::string_view> kTitles[] = {
        { HoldModifiers::control, "Control" },
        { HoldModifiers::option, "Option" },
        { HoldModifiers::command, "Command" },
        { HoldModifiers::shift, "Shift" },
        { HoldModifiers::fn, "Fn / Globe" },
    };
    std::string title;
    for (const auto& [member, text] : kTitles) {
        if (!contains(member))
            continue;
        if (!title.empty())
            title += " + ";
        title += text;
    }
    return title;
}

} // namespace ov
