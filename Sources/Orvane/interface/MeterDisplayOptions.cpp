/*
 * Answers the meters' questions about the desktop by forwarding each getter to the shared
 * accessibility options or to a power watcher it owns. Both sources' change signals are relayed as
 * its own, so a view has one object to listen to.
 */
#include "MeterDisplayOptions.h"

#include "AccessibilityOptions.h"
#include "PowerSaverMode.h"

#include <QCoreApplication>
#include <QPointer>

namespace ov {
namespace {

class DesktopMeterDisplayOptions final : public MeterDisplayOptions {
public:
    explicit DesktopMeterDisplayOptions(QObject* parent) : MeterDisplayOptions(parent), power_(this)
    {
        connect(&power_, &PowerSaverMode::activeChanged, this, &MeterDisplayOptions::powerChanged);
        connect(&AccessibilityOptions::shared(), &AccessibilityOptions::changed, this,
                &MeterDisplayOptions::accessibilityChanged);
    }

    bool reduceMotion() const override { return AccessibilityOptions::shared().reduceMotion(); }
    bool reduceTransparency() const override { return AccessibilityOptions::shared().reduceTransparency(); }
    bool increaseContrast() const override { return AccessibilityOptions::shared().increaseContrast(); }
    bool powerSaver() const override { return power_.active(); }

private:
    PowerSaverMode power_;
};

} // namespace

MeterDisplayOptions& MeterDisplayOptions::desktop()
{
    // Owned by the application object, so it goes with it.
    static QPointer<MeterDisplayOptions> options;
    // The QPointer clears itself when the application object deletes its child, so a call under a
    // later application object makes a fresh instance.
    if (!options)
        options = new DesktopMeterDisplayOptions(QCoreApplication::instance());
    return *options;
}

} // namespace ov
