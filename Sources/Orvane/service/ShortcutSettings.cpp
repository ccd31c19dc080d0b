/*
 * Moves the processing mode and the hold shortcuts between their types and the user defaults.
 * Loading accepts a null store, while saving needs a real one.
 */
#include "ShortcutSettings.h"

#include "UserDefaults.h"

namespace ov {

ProcessingMode ShortcutSettings::loadProcessingMode(const UserDefaults* defaults)
{
    const std::optional<std::string> text = defaults ? defaults->string(processingModeKey) : std::nullopt;
    // An empty optional compares unequal to text, so a missing value takes the same path as
    // unknown text.
    return text == rawValue(ProcessingMode::pushToProcess) ? ProcessingMode::pushToProcess : ProcessingMode::alwaysOn;
}

void ShortcutSettings::saveProcessingMode(UserDefaults& defaults, ProcessingMode mode)
{
    defaults.setString(processingModeKey, std::string(rawValue(mode)));
}

ShortcutConfiguration::Restored ShortcutSettings::loadHoldTriggers(const UserDefaults* defaults)
{
    return ShortcutConfiguration::restore(defaults ? defaults->data(holdTriggersKey) : std::nullopt);
}

bool ShortcutSettings::saveHoldTriggers(UserDefaults& defaults, const std::vector<HoldTrigger>& triggers)
{
    // Encoding comes before the write, so a failure leaves the previously saved list in place.
    std::optional<Data> data = HoldTrigger::encodeList(triggers);
    if (!data)
        return false;
    defaults.setData(holdTriggersKey, std::move(*data));
    return true;
}

} // namespace ov
