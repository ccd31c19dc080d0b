#include "SessionIdleTime.h"

#include "TestCoreApplication.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <gtest/gtest.h>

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

} // namespace
} // namespace ov
