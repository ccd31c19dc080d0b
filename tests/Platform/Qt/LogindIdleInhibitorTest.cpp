#include "LogindIdleInhibitor.h"

#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "TestCoreApplication.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace ov {
namespace {

// A logind stand-in: answers Manager.Inhibit with the write end of a fresh
// pipe and keeps the read end, which sees end-of-file once every copy of
// the write end (the one held by the inhibitor) is closed.
class FakeLogind final : public QDBusVirtualObject {
public:
    struct Call {
        QString what;
        QString who;
        QString why;
        QString mode;
        int readEnd;
    };

    ~FakeLogind() override
    {
        for (const Call& call : calls)
            ::close(call.readEnd);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QStringLiteral("org.freedesktop.login1.Manager")
            || message.member() != QStringLiteral("Inhibit"))
            return false;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const QList<QVariant> args = message.arguments();
        calls.push_back({args.value(0).toString(), args.value(1).toString(), args.value(2).toString(),
                         args.value(3).toString(), fds[0]});
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
        ::close(fds[1]);
        return true;
    }

    std::vector<Call> calls;
};

// The write end of `readEnd`'s pipe has been closed everywhere.
bool released(int readEnd)
{
    pollfd p{readEnd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN)) != 0;
}

class LogindIdleInhibitorTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testCoreApplication();
    }

    // Starts a private message bus; the test is skipped where dbus-daemon
    // cannot run.
    void SetUp() override
    {
        if (!bus_.start())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
    }

    QDBusConnection connect(const QString& name) { return bus_.connect(name); }

    // Serves a FakeLogind on the private bus.
    void serveLogind()
    {
        QDBusConnection logindBus = connect(QStringLiteral("fake-logind"));
        ASSERT_TRUE(logindBus.isConnected());
        ASSERT_TRUE(logindBus.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(logindBus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind_));
    }

    test::PrivateBus bus_;
    FakeLogind logind_;
};

TEST_F(LogindIdleInhibitorTest, WithoutABusNothingIsAskedOrHeld)
{
    LogindIdleInhibitor inhibitor(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orvane-no-bus"), QStringLiteral("no-bus")));
    EXPECT_FALSE(inhibitor.begin("Continuous live microphone processing"));
    inhibitor.end(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(inhibitor.heldCount(), 0u);
    EXPECT_EQ(inhibitor.pendingCount(), 0u);
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

TEST_F(LogindIdleInhibitorTest, ABusWithoutLogindRefusesQuietly)
{
    LogindIdleInhibitor inhibitor(connect(QStringLiteral("client")));
    const auto token = inhibitor.begin("Continuous live microphone processing");
    ASSERT_TRUE(token);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inhibitor.pendingCount() == 0 && inhibitor.heldCount() == 0; }, 10000));
    inhibitor.end(*token);
    QCoreApplication::processEvents();
    EXPECT_EQ(inhibitor.heldCount(), 0u);
}

TEST_F(LogindIdleInhibitorTest, HoldsTheIdleLockFromAnotherThreadUntilEnded)
{
    serveLogind();
    LogindIdleInhibitor inhibitor(connect(QStringLiteral("client")));

    std::optional<std::uint64_t> token;
    std::thread worker([&] { token = inhibitor.begin("Continuous live microphone processing"); });
    worker.join();
    ASSERT_TRUE(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.heldCount() == 1; }, 10000));

    ASSERT_EQ(logind_.calls.size(), 1u);
    const FakeLogind::Call& call = logind_.calls[0];
    EXPECT_EQ(call.what, QStringLiteral("idle"));
    EXPECT_EQ(call.who, QStringLiteral("Orvane"));
    EXPECT_EQ(call.why, QStringLiteral("Continuous live microphone processing"));
    EXPECT_EQ(call.mode, QStringLiteral("block"));
    EXPECT_FALSE(released(call.readEnd));

    std::thread stopper([&] { inhibitor.end(*token); });
    stopper.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return released(call.readEnd); }, 10000));
    EXPECT_EQ(inhibitor.heldCount(), 0u);
}

// A route that stops before logind answers leaves nothing held once the
// answer arrives; the inhibitor's destruction closes whatever it holds.
TEST_F(LogindIdleInhibitorTest, LateAnswersAndDestructionReleaseTheLock)
{
    serveLogind();
    {
        LogindIdleInhibitor inhibitor(connect(QStringLiteral("client")));
        const auto early = inhibitor.begin("early");
        ASSERT_TRUE(early);
        inhibitor.end(*early);
        const auto kept = inhibitor.begin("kept");
        ASSERT_TRUE(kept);
        ASSERT_TRUE(QTest::qWaitFor([&] { return logind_.calls.size() == 2 && inhibitor.pendingCount() == 0; }, 10000));
        EXPECT_EQ(inhibitor.heldCount(), 1u);
        EXPECT_TRUE(QTest::qWaitFor([&] { return released(logind_.calls[0].readEnd); }, 10000));
        EXPECT_FALSE(released(logind_.calls[1].readEnd));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return released(logind_.calls[1].readEnd); }, 10000));
}

} // namespace
} // namespace ov
