/*
 * Checks how the desktop's dark preference is read from the settings portal and kept up to date. A
 * fake portal on a private bus answers the first read from its stored values, and change signals
 * are sent separately, so a test can set the start value and later changes independently. A last
 * test feeds values straight to the conversion, without a bus.
 */
#include "PortalColorScheme.h"

#include "FakePortal.h"
#include "PrivateBus.h"
#include "TestCoreApplication.h"

#include <gtest/gtest.h>

#include <QTest>

#include <vector>

namespace ov {
namespace {

class PortalColorSchemeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testCoreApplication(); }

    void SetUp() override
    {
        if (!bus_.start())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        portalBus_ = bus_.connect(QStringLiteral("portal"));
        ASSERT_TRUE(portal_.serve(portalBus_));
    }

    // Changes just the stored value that a read returns; no signal goes out, so it has to be
    // called before the client is created.
    void setScheme(uint scheme)
    {
        portal_.values[{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")}] =
            QVariant::fromValue(scheme);
    }

    static void changed(QDBusConnection& from, const QString& group, const QString& key, const QVariant& value)
    {
        ov::testing::FakePortal::announce(from, group, key, value);
    }

    ov::testing::PrivateBus bus_;
    QDBusConnection portalBus_{QString()};
    ov::testing::FakePortal portal_;
};

TEST_F(PortalColorSchemeTest, ReadsThePreferenceAndFollowsItsChanges)
{
    setScheme(1);
    PortalColorScheme scheme(bus_.connect(QStringLiteral("client")));
    std::vector<bool> seen;
    QObject::connect(&scheme, &SystemColorScheme::prefersDarkChanged, [&](bool dark) { seen.push_back(dark); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.prefersDark(); }, 10000));

    QDBusConnection stranger = bus_.connect(QStringLiteral("stranger"));
    changed(stranger, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), uint(0));
    changed(portalBus_, QStringLiteral("org.freedesktop.other"), QStringLiteral("color-scheme"), uint(0));
    changed(portalBus_, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), uint(2));
    // The light state is awaited before the next signal is sent, so both flips are observed. The
    // values 1, 2, 1 thus give true, false, true.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scheme.prefersDark(); }, 10000));
    changed(portalBus_, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), uint(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.prefersDark(); }, 10000));
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST_F(PortalColorSchemeTest, WithoutAPortalTheDesktopIsLight)
{
    PortalColorScheme scheme(bus_.disconnected(QStringLiteral("nowhere")));
    // Lets the event loop run for a moment, so that a late change of the default would be noticed.
    QTest::qWait(20);
    EXPECT_FALSE(scheme.prefersDark());
}

TEST(PortalColorSchemeValueTest, OnlyTheNumberOneMeansDark)
{
    struct Case {
        QVariant value;
        bool dark;
    };
    // A D-Bus value may arrive inside variants: the fourth row wraps this one again, so the
    // conversion has to unwrap more than one level to find the number. The text "1" and an invalid
    // value must count as not dark.
    const QDBusVariant wrappedOne(QVariant::fromValue(uint(1)));
    const std::vector<Case> cases{
        {QVariant::fromValue(uint(1)), true},
        {QVariant::fromValue(uint(0)), false},
        {QVariant::fromValue(uint(2)), false},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(wrappedOne))), true},
        {QVariant::fromValue(QStringLiteral("1")), false},
        {QVariant(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortalColorScheme::meansDark(c.value), c.dark) << c.value.typeName();
}

} // namespace
} // namespace ov
