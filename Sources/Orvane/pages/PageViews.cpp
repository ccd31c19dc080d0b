#include "PageViews.h"

#include "ProcessingModePicker.h"
#include "ProcessingModeSettings.h"

namespace ov {

ViewSlots pageViews(ViewSlots base)
{
    base.processingModePicker = [](AudioService& audio, bool compact) -> QWidget* {
        return new ProcessingModePicker(audio, compact);
    };
    base.settingsPage = [](AudioService& audio, AppCoordinator&) -> QWidget* {
        return new ProcessingModeSettings(audio);
    };
    return base;
}

} // namespace ov
