/*
 * Drives a desktop session object over a private bus, with a fake logind and two screen saver
 * names on connections of their own. Signals sent from those connections reach the session through
 * the event loop, and its Qt signals are written as words into one list that the tests compare in
 * order. The sleep tests also watch the read end of the pipe behind the inhibitor, which tells
 * whether the delay is still held. Tests that need particular start values set them on the fake
 * before they make the session.
 */
#include "LogindDesktopSession.h"

#include "FakeLogind.h"
#include "PrivateBus.h"
#include "TestCoreApplication.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QTest>

#include <string>
#include <vector>

namespace ov {
namespace {

using ov::testing::FakeLogind;
using ov::testing::released;

class LogindDesktopSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testCoreApplication(); }

    void SetUp() override
    {
        if (!bus_.start())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        // The fake has to be on the bus before makeSession, which waits for the session path and
        // the sleep delay that logind supplies.
        ASSERT_TRUE(logind_.serve(bus_.connect(QStringLiteral("fake-logind"))));
        // Each saver owns its name on a separate connection, so the bus gives their signals
        // different senders. The stranger connection owns no name and serves to send the same
        // signals from the wrong sender.
        freedesktopSaver_ = bus_.connect(QStringLiteral("freedesktop-saver"));
        ASSERT_TRUE(freedesktopSaver_.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        gnomeSaver_ = bus_.connect(QStringLiteral("gnome-saver"));
        ASSERT_TRUE(gnomeSaver_.registerService(QStringLiteral("org.gnome.ScreenSaver")));
        stranger_ = bus_.connect(QStringLiteral("stranger"));
    }

    // The session under test, once it has found its logind session and
    // holds its sleep delay.
    LogindDesktopSession& makeSession()
    {
        // The handlers below are connected before the event loop is run again, so what the session
        // announces from the loop is recorded from the first signal on.
        session_ = std::make_unique<LogindDesktopSession>(bus_.connect(QStringLiteral("client-system")),
                                                          bus_.connect(QStringLiteral("client-session")));
        QObject::connect(session_.get(), &DesktopSession::willSleep, [this] {
            // The sleep waits for this handler: the delay is still held here.
            record("sleep" + std::string(released(logind_.calls.at(0).readEnd) ? " (released)" : " (held)"));
        });
        QObject::connect(session_.get(), &DesktopSession::didWake, [this] { record("wake"); });
        QObject::connect(session_.get(), &DesktopSession::willShutDown, [this] { record("shutdown"); });
        QObject::connect(session_.get(), &DesktopSession::sessionActiveChanged,
                         [this](bool active) { record(active ? "active" : "inactive"); });
        QObject::connect(session_.get(), &DesktopSession::screenLockedChanged,
                         [this](bool locked) { record(locked ? "locked" : "unlocked"); });
        // This is EXPECT and not ASSERT because the function returns a reference, and ASSERT needs
        // a void function. On a timeout the test therefore goes on with a session that is not
        // ready.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !session_->sessionPath().isEmpty() && session_->sleepInhibitorsHeld() == 1; }, 10000));
        // The first property read is in flight once the path is known; let it land.
        QTest::qWait(50);
        return *session_;
    }

    void record(std::string what) { seen_.push_back(std::move(what)); }

    // Succeeds on `count` or more entries, so it doesn't show that nothing extra came; tests
    // compare the whole list afterwards for that.
    bool waitFor(std::size_t count)
    {
        return QTest::qWaitFor([&] { return seen_.size() >= count; }, 10000);
    }

    // The message carries no sender of its own choosing: the bus stamps it with the connection it
    // was sent from, which is why `from` decides whose signal it is.
    static void saverSignal(QDBusConnection& from, const QString& path, const QString& interface, bool active)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged"));
        signal << active;
        from.send(signal);
    }
    // Without `from` the signal comes from the connection that owns the service name; passing
    // stranger_ keeps path and interface the same and changes just the sender.
    void freedesktop(bool active, QDBusConnection* from = nullptr)
    {
        saverSignal(from ? *from : freedesktopSaver_, QStringLiteral("/org/freedesktop/ScreenSaver"),
                    QStringLiteral("org.freedesktop.ScreenSaver"), active);
    }
    void gnome(bool active)
    {
        saverSignal(gnomeSaver_, QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                    active);
    }

    ov::testing::PrivateBus bus_;
    FakeLogind logind_;
    // QDBusConnection has no default constructor, so these members are built from a name here and
    // replaced by real connections in SetUp.
    QDBusConnection freedesktopSaver_{QString()};
    QDBusConnection gnomeSaver_{QString()};
    QDBusConnection stranger_{QString()};
    // Members are destroyed in reverse order, so the session goes before the connections, the fake
    // logind and the bus declared above it.
    std::unique_ptr<LogindDesktopSession> session_;
    std::vector<std::string> seen_;
};

TEST_F(LogindDesktopSessionTest, SleepReleasesTheDelayAfterItsHandlersAndWakeTakesItAgain)
{
    makeSession();
    ASSERT_EQ(logind_.calls.size(), 1u);
    EXPECT_EQ(logind_.calls[0].what, QStringLiteral("sleep"));
    EXPECT_EQ(logind_.calls[0].mode, QStringLiteral("delay"));
    EXPECT_EQ(logind_.calls[0].who, QStringLiteral("Orvane"));

    logind_.sendManagerSignal(QStringLiteral("PrepareForSleep"), true);
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(seen_, (std::vector<std::string>{"sleep (held)"}));
    // The handler recorded the delay as held, so the release comes after it returns and has to be
    // awaited rather than checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return released(logind_.calls[0].readEnd); }, 10000));

    logind_.sendManagerSignal(QStringLiteral("PrepareForSleep"), false);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(seen_.back(), "wake");
    // Waking takes a new lock through a second Inhibit call with its own pipe. The first one stays
    // released, so calls[1] is the one that must still be held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session_->sleepInhibitorsHeld() == 1; }, 10000));
    ASSERT_EQ(logind_.calls.size(), 2u);
    EXPECT_FALSE(released(logind_.calls[1].readEnd));
}

TEST_F(LogindDesktopSessionTest, ShutdownIsAnnouncedOnlyWhenItStarts)
{
    makeSession();
    // Both signals come from one connection and arrive in order, so once "shutdown" is recorded
    // the earlier false has been handled too. The short wait after it gives a surplus entry time
    // to show up.
    logind_.sendManagerSignal(QStringLiteral("PrepareForShutdown"), false);
    logind_.sendManagerSignal(QStringLiteral("PrepareForShutdown"), true);
    ASSERT_TRUE(waitFor(1));
    QTest::qWait(50);
    EXPECT_EQ(seen_, (std::vector<std::string>{"shutdown"}));
}

// Lock, an inactive session, unlock and active again: the screen counts as
// locked while any screen saver or logind's hint says so.
TEST_F(LogindDesktopSessionTest, LockAndSessionStatesFollowEverySource)
{
    LogindDesktopSession& session = makeSession();
    // One row of the table: the action, then the state the session must reach before the next row
    // runs. The states carry over from row to row, so the order of the rows matters.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool locked;
        bool active;
        // Whether the hint's arrival is awaited too: a step that leaves the
        // lock state as it was must not race the next one.
        bool hint = false;
    };
    // Eight steps give six entries in the list. "logind hint too" adds a second source to a locked
    // screen, and "gnome unlock" leaves the hint still set, so neither changes the lock state;
    // clearing the hint then unlocks it.
    const std::vector<Step> steps{
        {"freedesktop lock", [&] { freedesktop(true); }, true, true},
        {"inactive", [&] { logind_.setSession(false, false); }, true, false},
        {"freedesktop unlock", [&] { freedesktop(false); }, false, false},
        {"active", [&] { logind_.setSession(true, false); }, false, true},
        {"gnome lock", [&] { gnome(true); }, true, true},
        {"logind hint too", [&] { logind_.setSession(true, true); }, true, true, true},
        {"gnome unlock", [&] { gnome(false); }, true, true},
        {"hint cleared", [&] { logind_.setSession(true, false); }, false, true},
    };
    for (const Step& step : steps) {
        step.act();
        // Each step is awaited to its end state before the next one starts, because signals from
        // different connections could otherwise overlap and change the recorded order.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return session.screenLocked() == step.locked && session.sessionActive() == step.active
                    && (!step.hint || session.lockedHint());
            },
            10000))
            << step.what;
    }
    EXPECT_EQ(seen_, (std::vector<std::string>{"locked", "inactive", "unlocked", "active", "locked", "unlocked"}));
}

TEST_F(LogindDesktopSessionTest, ReadsTheSessionAtStart)
{
    // These are set before the session exists and no signal is sent for them, so the session can
    // learn them just by reading its properties.
    logind_.active = false;
    logind_.lockedHint = true;
    LogindDesktopSession& session = makeSession();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session.sessionActive() && session.screenLocked(); }, 10000));
}

TEST_F(LogindDesktopSessionTest, AStrangersSignalsAreIgnored)
{
    makeSession();
    logind_.sendManagerSignal(QStringLiteral("PrepareForSleep"), true, &stranger_);
    logind_.sendManagerSignal(QStringLiteral("PrepareForShutdown"), true, &stranger_);
    freedesktop(true, &stranger_);
    // The owner's own signal, sent after the stranger's, arrives after them.
    logind_.sendManagerSignal(QStringLiteral("PrepareForShutdown"), true);
    ASSERT_TRUE(waitFor(1));
    QTest::qWait(50);
    EXPECT_EQ(seen_, (std::vector<std::string>{"shutdown"}));
    // The stranger's PrepareForSleep must not have cost the delay: the lock from the first Inhibit
    // call is still open.
    EXPECT_FALSE(released(logind_.calls.at(0).readEnd));
}

TEST_F(LogindDesktopSessionTest, WithoutBusesNothingHappens)
{
    LogindDesktopSession session(bus_.disconnected(QStringLiteral("none-system")),
                                 bus_.disconnected(QStringLiteral("none-session")));
    // Gives the event loop a chance to deliver something unexpected. With no bus to ask, the
    // session must report itself active and unlocked, with no delay held.
    QTest::qWait(20);
    EXPECT_TRUE(session.sessionActive());
    EXPECT_FALSE(session.screenLocked());
    EXPECT_EQ(session.sleepInhibitorsHeld(), 0u);
}

} // namespace
} // namespace ov
