#pragma once
// Where the processing mode and the hold shortcuts are saved in the user
// defaults: "processingMode" holds the mode's raw text, "holdTriggers" the
// JSON list of HoldTrigger::encodeList as data.

#include "ProcessingMode.h"
#include "ShortcutConfiguration.h"

#include <string>
#include <vector>

namespace ov {

class UserDefaults;

class ShortcutSettings {
public:
    static inline const std::string processingModeKey = "processingMode";
    static inline const std::string holdTriggersKey = "holdTriggers";

    // `pushToProcess` exactly when the saved text is "pushToProcess";
    // `alwaysOn` for anything else, a missing value or no store.
    static ProcessingMode loadProcessingMode(const UserDefaults* defaults);
    static void saveProcessingMode(UserDefaults& defaults, ProcessingMode mode);

    // What ShortcutConfiguration::restore makes of the saved data; a value
    // that is not data counts as absent, as does a missing store.
    static ShortcutConfiguration::Restored loadHoldTriggers(const UserDefaults* defaults);
    // Saves the list; false, saving nothing, when it cannot be encoded.
    static bool saveHoldTriggers(UserDefaults& defaults, const std::vector<HoldTrigger>& triggers);
};

} // namespace ov
