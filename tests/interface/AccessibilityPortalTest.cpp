// The accessibility options read from the desktop portal and kept current by
// its change signal, over a private bus.

#include "AccessibilityOptions.h"

#include "FakePortal.h"
#include "LookApplication.h"
#include "PrivateBus.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ov {
namespace {

// Three connections share one private bus: the portal's, the stranger's and the one the options
// listen on. A change counts only when it comes from the connection that serves the portal.
TEST(AccessibilityPortalTest, OptionsFollowThePortalAndIgnoreStrangers)
{
    lookApplication();
    testing::PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    testing::FakePortal portal;
    QDBusConnection portalBus = bus.connect(QStringLiteral("portal"));
    ASSERT_TRUE(portal.serve(portalBus));
    const QString interface = QLatin1String(AccessibilityOptions::interfaceNamespace);
    const QString a11y = QLatin1String(AccessibilityOptions::a11yNamespace);
    const QString animations = QLatin1String(AccessibilityOptions::animationsKey);
    const QString contrast = QLatin1String(AccessibilityOptions::highContrastKey);
    // Both values are set before followPortal(), so they reach the options without any change
    // signal. Animations enabled is the inverse of reduceMotion(): false here must read as true
    // there.
    portal.values[{interface, animations}] = false;
    portal.values[{a11y, contrast}] = true;

    AccessibilityOptions& options = AccessibilityOptions::shared();
    options.followPortal(bus.connect(QStringLiteral("look")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return options.reduceMotion() && options.increaseContrast(); }, 10000));

    QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));
    // A signal that is ignored leaves nothing to wait for, so the portal's own contrast change
    // follows it and ends the wait. Only then is reduceMotion() checked.
    testing::FakePortal::announce(stranger, interface, animations, true);
    testing::FakePortal::announce(portalBus, a11y, contrast, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !options.increaseContrast(); }, 10000));
    EXPECT_TRUE(options.reduceMotion()) << "a stranger's signal changes nothing";
    // The same key and value the stranger sent now take effect, so only the sender made the
    // difference.
    testing::FakePortal::announce(portalBus, interface, animations, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !options.reduceMotion(); }, 10000));
    EXPECT_FALSE(options.reduceTransparency());
}

} // namespace
} // namespace ov
