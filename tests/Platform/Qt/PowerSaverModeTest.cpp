/*
 * Checks that power saving is reported from the active profile of a power profiles daemon, under
 * both service names the daemon may have. A fake object answers the first property read, and later
 * profiles arrive as PropertiesChanged signals sent by the test. The same test body runs once per
 * service name, and a separate test covers a bus with no daemon.
 */
#include "PowerSaverMode.h"

#include "PrivateBus.h"
#include "TestCoreApplication.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

#include <vector>

namespace ov {
namespace {

// power-profiles-daemon's ActiveProfile, read through Properties.Get.
class FakeProfiles final : public QDBusVirtualObject {
public:
    explicit FakeProfiles(QString interface) : interface_(std::move(interface)) {}
    QString introspect(const QString&) const override { return {}; }
    // Returning false leaves a message unhandled, so Qt answers it with an error; true says that a
    // reply has been sent here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QStringLiteral("org.freedesktop.DBus.Properties")
            || message.member() != QStringLiteral("Get"))
            return false;
        const QList<QVariant> args = message.arguments();
        // QList::value gives a default value for a missing index, so a call with too few arguments
        // ends in the error reply instead of reading past the list.
        if (args.value(0).toString() != interface_ || args.value(1).toString() != QStringLiteral("ActiveProfile")) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), {}));
            return true;
        }
        // Properties.Get is declared to return a variant, so the string has to be wrapped; sent
        // bare, the reply would have another signature.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(profile))));
        return true;
    }
    QString profile = QStringLiteral("balanced");

private:
    QString interface_;
};

// The service string serves as the bus name and as the interface name, since the daemon uses one
// name for both.
struct Daemon {
    const char* service;
    const char* path;
};

class PowerSaverModeTest : public ::testing::TestWithParam<Daemon> {
protected:
    static void SetUpTestSuite() { testCoreApplication(); }

    void SetUp() override
    {
        if (!bus_.start())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        daemonBus_ = bus_.connect(QStringLiteral("daemon"));
        ASSERT_TRUE(daemonBus_.registerService(QString::fromLatin1(GetParam().service)));
        // Registering doesn't hand over ownership, so the object is a member that lasts as long as
        // the test.
        ASSERT_TRUE(daemonBus_.registerVirtualObject(QString::fromLatin1(GetParam().path), &profiles_));
    }

    // Sends the standard three arguments: the interface, the changed properties with their values,
    // and the list of invalidated names, empty here. The fake's stored profile stays as it is, so
    // the client has to take the new one from the signal.
    static void announce(QDBusConnection& from, const QString& profile)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(GetParam().path),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QString::fromLatin1(GetParam().service)
               << QVariantMap{{QStringLiteral("ActiveProfile"), profile}} << QStringList{};
        from.send(signal);
    }

    ov::testing::PrivateBus bus_;
    QDBusConnection daemonBus_{QString()};
    FakeProfiles profiles_{QString::fromLatin1(GetParam().service)};
};

TEST_P(PowerSaverModeTest, ReadsTheProfileAndFollowsTheDaemonOnly)
{
    // Set before the client is created, so that the first read already finds power saving on and
    // the list starts with true.
    profiles_.profile = QStringLiteral("power-saver");
    PowerSaverMode mode(bus_.connect(QStringLiteral("client")));
    std::vector<bool> seen;
    QObject::connect(&mode, &PowerSaverMode::activeChanged, [&](bool on) { seen.push_back(on); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.active(); }, 10000));

    // A stranger's signal on the same path changes nothing.
    QDBusConnection stranger = bus_.connect(QStringLiteral("stranger"));
    announce(stranger, QStringLiteral("balanced"));
    announce(daemonBus_, QStringLiteral("performance"));
    // "performance" is as much a non-saving profile as "balanced". Waiting for it before the next
    // signal keeps the two changes apart, which gives true, false, true.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mode.active(); }, 10000));
    announce(daemonBus_, QStringLiteral("power-saver"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.active(); }, 10000));
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

INSTANTIATE_TEST_SUITE_P(Daemons, PowerSaverModeTest,
                         ::testing::Values(Daemon{"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
                                           Daemon{"org.freedesktop.UPower.PowerProfiles",
                                                  "/org/freedesktop/UPower/PowerProfiles"}),
                         [](const ::testing::TestParamInfo<Daemon>& info) {
                             // Test names may hold just letters, digits and underscores, so the
                             // dotted service names can't be used. The index follows the order of
                             // the values above; a third daemon would need its own name here, as
                             // names must be unique.
                             return info.index == 0 ? std::string("hadess") : std::string("upower");
                         });

TEST(PowerSaverModeNoDaemon, NeverSavingWithoutADaemon)
{
    // This test has no fixture to set up the application, so it does so itself before it touches
    // the bus.
    testCoreApplication();
    ov::testing::PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    PowerSaverMode mode(bus.connect(QStringLiteral("client")));
    // There is no event to wait for when nothing should happen, so a fixed time is given for a
    // wrong change to show.
    QTest::qWait(200);
    EXPECT_FALSE(mode.active());
}

} // namespace
} // namespace ov
