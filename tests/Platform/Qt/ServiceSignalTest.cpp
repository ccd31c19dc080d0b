/*
 * Runs ServiceSignalSubscription against a private bus with three connections at first: the owner
 * of the service name, a stranger and the subscriber. Both senders emit the same signal, and the
 * test compares what reaches the callback while subscribed and after the reset.
 */
#include "ServiceSignal.h"

#include "PrivateBus.h"
#include "TestCoreApplication.h"

#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace ov {
namespace {

const ServiceSignal kSleep { QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep") };

// A failed ASSERT_TRUE returns from this helper alone, so the calling test records the failure and
// goes on.
void emitSleep(QDBusConnection& from, bool going)
{
    QDBusMessage message = QDBusMessage::createSignal(kSleep.path, kSleep.interface, kSleep.name);
    message << going;
    ASSERT_TRUE(from.send(message));
}

// Only the service named sends a signal that arrives: a stranger on the
// bus sending the same signal, from the same path, is not heard.
TEST(ServiceSignalTest, OnlyTheNamedServiceIsHeard)
{
    testCoreApplication();
    testing::PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection logind = bus.connect(QStringLiteral("signal-logind"));
    ASSERT_TRUE(logind.registerService(kSleep.service));
    QDBusConnection stranger = bus.connect(QStringLiteral("signal-stranger"));

    std::vector<bool> heard;
    auto subscription = ServiceSignalSubscription::subscribe(bus.connect(QStringLiteral("signal-client")), kSleep,
        [&](const QDBusMessage& message) { heard.push_back(message.arguments().value(0).toBool()); });
    ASSERT_NE(subscription, nullptr);

    // The stranger sends false and logind true, so the values in `heard` tell the two senders
    // apart.
    emitSleep(stranger, false);
    emitSleep(logind, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 5000));
    QTest::qWait(200); // time for a stranger's signal to arrive too
    EXPECT_EQ(heard, std::vector<bool> { true });

    subscription.reset();
    emitSleep(logind, false);
    QTest::qWait(200);
    EXPECT_EQ(heard, std::vector<bool> { true }) << "an ended subscription hears nothing";

    // With its service name cleared the signal would match any sender, and subscribe returns null
    // for it.
    ServiceSignal anyone = kSleep;
    anyone.service.clear();
    EXPECT_EQ(ServiceSignalSubscription::subscribe(bus.connect(QStringLiteral("signal-any")), anyone, {}), nullptr);
}

} // namespace
} // namespace ov
