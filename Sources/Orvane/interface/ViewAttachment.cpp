#include "ViewAttachment.h"

#include "AccessibilityOptions.h"
#include "AppCoordinator.h"
#include "AppWindows.h"
#include "Appearance.h"
#include "MicGuide.h"

#include <QDBusConnection>

#include <memory>

namespace ov {

void attachViews(AppCoordinator& app)
{
    Appearance::install(app.colorScheme());
    QObject::connect(&app, &AppCoordinator::colorSchemeChanged, &app, [](ColorScheme scheme) { Appearance::apply(scheme); });
    if (!app.visualPreview())
        AccessibilityOptions::shared().followPortal(QDBusConnection::sessionBus());

    auto guide = std::make_unique<MicGuide>();
    MicGuide& script = *guide;
    app.setGuide(std::move(guide));
    app.setWindows(std::make_unique<AppWindows>(app, script, app.launchPreferences()));
}

} // namespace ov
