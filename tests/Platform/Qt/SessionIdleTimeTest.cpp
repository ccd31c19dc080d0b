#include "SessionIdleTime.h"

#include "PrivateBus.h"
#include "TestCoreApplication.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ov {
namespace {

TEST(SessionIdleTimeTest, NoBusMeansNoAnswerAndNoRetry)
{
    testCoreApplication();
    // Connections to an address that does not exist: neither bus answers.
    const auto session = QDBusConnection::connectToBus("unix:path=/nonexistent/orvane-session", "idle-session");
    const auto system = QDBusConnection::connectToBus("unix:path=/nonexistent/orvane-system", "idle-system");
    SessionIdleTime idle(session, system);
    EXPECT_EQ(idle.seconds(), std::nullopt);
    EXPECT_EQ(idle.seconds(), std::nullopt); // remembered: nothing is asked again
    QDBusConnection::disconnectFromBus("idle-session");
    QDBusConnection::disconnectFromBus("idle-system");
}

// A desktop service that answers one idle-time method with a fixed value.
class FakeIdleService final : public QDBusVirtualObject {
public:
    FakeIdleService(QString interface, QString method, QVariant answer)
        : interface_(std::move(interface))
        , method_(std::move(method))
        , answer_(std::move(answer))
    {
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != interface_ || message.member() != method_)
            return false;
        connection.send(message.createReply(answer_));
        return true;
    }

private:
    QString interface_;
    QString method_;
    QVariant answer_;
};

class SessionIdleTimeBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testCoreApplication();
        if (!bus_.start())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        // The lookup blocks the main thread while it waits for an answer,
        // so the stand-ins answer from a thread of their own.
        services_.start();
    }
    void TearDown() override
    {
        services_.quit();
        services_.wait();
    }

    // GNOME's idle monitor on a connection of its own, answering `ms`.
    void serveMutter(quint64 ms)
    {
        serve("mutter", "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
              std::make_unique<FakeIdleService>("org.gnome.Mutter.IdleMonitor", "GetIdletime", QVariant::fromValue(ms)));
    }
    // The freedesktop screen saver, answering `seconds`.
    void serveScreenSaver(uint seconds)
    {
        serve("saver", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
              std::make_unique<FakeIdleService>("org.freedesktop.ScreenSaver", "GetSessionIdleTime",
                                                QVariant::fromValue(seconds)));
    }
    void serve(const QString& connection, const QString& service, const QString& path,
               std::unique_ptr<FakeIdleService> object)
    {
        object->moveToThread(&services_);
        QDBusConnection bus = bus_.connect(connection);
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerService(service));
        ASSERT_TRUE(bus.registerVirtualObject(path, object.get()));
        objects_.push_back(std::move(object)); // kept until the thread has stopped
    }

    testing::PrivateBus bus_;
    QThread services_;
    std::vector<std::unique_ptr<FakeIdleService>> objects_;
};

// The first service that answers is not kept for good: when it goes the
// next one is found at once, a better one that appears later is taken at
// the next check, and "none answers" stands only until then.
TEST_F(SessionIdleTimeBusTest, WhichServiceAnswersIsCheckedAgain)
{
    double clock = 100;
    const auto system = QDBusConnection::connectToBus("unix:path=/nonexistent/orvane-system", "idle-no-system");
    SessionIdleTime idle(bus_.connect("client"), system, [&] { return clock; });

    serveMutter(7000);
    EXPECT_EQ(idle.seconds(), 7.0);

    bus_.disconnect("mutter");
    serveScreenSaver(5);
    clock += 1;
    EXPECT_EQ(idle.seconds(), 5.0) << "the monitor went: the screen saver answers at once";

    serveMutter(8000);
    clock += 10;
    EXPECT_EQ(idle.seconds(), 5.0) << "the source in use stays until the next check";
    clock += SessionIdleTime::recheckSeconds;
    EXPECT_EQ(idle.seconds(), 8.0) << "GNOME's monitor comes first once it is back";

    bus_.disconnect("mutter");
    bus_.disconnect("saver");
    clock += 1;
    EXPECT_EQ(idle.seconds(), std::nullopt);
    serveScreenSaver(9);
    clock += 10;
    EXPECT_EQ(idle.seconds(), std::nullopt) << "none answered: not asked again before the next check";
    clock += SessionIdleTime::recheckSeconds;
    EXPECT_EQ(idle.seconds(), 9.0);
    QDBusConnection::disconnectFromBus("idle-no-system");
}

} // namespace
} // namespace ov
