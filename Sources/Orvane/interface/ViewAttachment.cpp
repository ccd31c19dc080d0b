/*
 * Installs the coordinator's current colour scheme, subscribes to later changes, and then gives
 * the coordinator its windows.
 */
#include "ViewAttachment.h"

#include "AccessibilityOptions.h"
#include "AppCoordinator.h"
#include "AppWindows.h"
#include "Appearance.h"

#include <QDBusConnection>

#include <memory>
#include <utility>

namespace ov {

void attachViews(AppCoordinator& app, ViewSlots views)
{
    Appearance::install(app.colorScheme());
    QObject::connect(&app, &AppCoordinator::colorSchemeChanged, &app, [](ColorScheme scheme) { Appearance::apply(scheme); });
    // A visual preview does not follow the desktop's accessibility settings over the session bus.
    if (!app.visualPreview())
        AccessibilityOptions::shared().followPortal(QDBusConnection::sessionBus());

    app.setWindows(std::make_unique<AppWindows>(app, app.guide(), app.launchPreferences(), std::move(views)));
}

} // namespace ov
