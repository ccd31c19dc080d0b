/*
 * Fills four slots of the given set with factories and hands the set back, so slots that `base`
 * already had and that are not named here pass through untouched. The factories capture nothing;
 * the services they need arrive with each call.
 */
#include "PageViews.h"

#include "EnergyMenuControls.h"
#include "EnergyPage.h"

#include "ProcessingModePicker.h"
#include "ProcessingModeSettings.h"

namespace ov {

ViewSlots pageViews(ViewSlots base)
{
    base.processingModePicker = [](AudioService& audio, bool compact) -> QWidget* {
        return new ProcessingModePicker(audio, compact);
    };
    base.energyMenuControls = [](AudioService& audio, EnergyController& energy,
                                 std::function<void()> open) -> QWidget* {
        return new EnergyMenuControls(audio, energy, std::move(open));
    };
    base.energyPage = [](AudioService& audio, EnergyController& energy) -> QWidget* {
        return new EnergyPage(audio, energy);
    };
    base.settingsPage = [](AudioService& audio, AppCoordinator&) -> QWidget* {
        return new ProcessingModeSettings(audio);
    };
    return base;
}

} // namespace ov
