/*
 * Checks that an idle inhibitor asks logind for a lock and gives it up again, seen from both ends.
 * A request returns a token at once and counts as pending until logind's answer arrives through
 * the event loop, then as held; ending the token releases it. The inhibitor's counts show its own
 * view, while the read end of the pipe in the fake logind shows whether the lock's descriptor was
 * really closed. The tests without logind or without a bus skip the fake.
 */
#include "LogindIdleInhibitor.h"

#include <gtest/gtest.h>

#include "FakeLogind.h"
#include "PrivateBus.h"
#include "TestCoreApplication.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace ov {
namespace {

using ov::testing::FakeLogind;
using ov::testing::released;

class LogindIdleInhibitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testCoreApplication();
    }

    void SetUp() override
    {
        if (!bus_.start())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
    }

    QDBusConnection connect(const QString& name) { return bus_.connect(name); }

    // Serves a FakeLogind on the private bus.
    void serveLogind() { ASSERT_TRUE(logind_.serve(connect(QStringLiteral("fake-logind")))); }

    ov::testing::PrivateBus bus_;
    FakeLogind logind_;
};

TEST_F(LogindIdleInhibitorTest, WithoutABusNothingIsAskedOrHeld)
{
    LogindIdleInhibitor inhibitor(bus_.disconnected(QStringLiteral("no-bus")));
    EXPECT_FALSE(inhibitor.begin("Continuous live microphone processing"));
    // No token was handed out, so this ends an unknown one; the counts must stay at zero.
    inhibitor.end(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(inhibitor.heldCount(), 0u);
    EXPECT_EQ(inhibitor.pendingCount(), 0u);
}

TEST_F(LogindIdleInhibitorTest, ABusWithoutLogindRefusesQuietly)
{
    LogindIdleInhibitor inhibitor(connect(QStringLiteral("client")));
    // With a bus there is a token even though logind is absent, because the refusal comes later.
    // The wait sees the pending count fall to zero with nothing held, and ending the refused token
    // must be harmless.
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
    // The main thread is blocked here and runs no events, so begin has to return without waiting
    // for it; otherwise the join would hang. The same holds for end in the stopper thread below.
    worker.join();
    ASSERT_TRUE(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.heldCount() == 1; }, 10000));

    ASSERT_EQ(logind_.calls.size(), 1u);
    // Refers into the fake's list of calls, so it relies on no further Inhibit call being made in
    // this test.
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
        // No event loop ran since begin, so the request is ended while its answer is still
        // outstanding.
        inhibitor.end(*early);
        const auto kept = inhibitor.begin("kept");
        ASSERT_TRUE(kept);
        // Both calls having arrived and none pending means both answers are in. Of the two, just
        // "kept" may then be held, and the descriptor that came for "early" must be closed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return logind_.calls.size() == 2 && inhibitor.pendingCount() == 0; }, 10000));
        EXPECT_EQ(inhibitor.heldCount(), 1u);
        EXPECT_TRUE(QTest::qWaitFor([&] { return released(logind_.calls[0].readEnd); }, 10000));
        EXPECT_FALSE(released(logind_.calls[1].readEnd));
    }
    // The inhibitor was destroyed at the end of the block without an end for "kept", so its
    // destructor has to close the descriptor.
    EXPECT_TRUE(QTest::qWaitFor([&] { return released(logind_.calls[1].readEnd); }, 10000));
}

} // namespace
} // namespace ov
