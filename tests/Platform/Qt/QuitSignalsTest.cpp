/*
 * Raises real signals in the test process and checks that QuitSignals turns them into callbacks
 * run later by the event loop, then gives SIGTERM its default action back when its scope ends.
 */
#include "QuitSignals.h"

#include "TestCoreApplication.h"

#include <gtest/gtest.h>

#include <QTest>

#include <csignal>

namespace ov {
namespace {

TEST(QuitSignalsTest, TermAndIntReachTheMainThreadAndTheOldHandlersReturn)
{
    testCoreApplication();
    int quits = 0;
    {
        const QuitSignals signals_([&] { ++quits; });
        std::raise(SIGTERM);
        std::raise(SIGINT);
        std::raise(SIGTERM);
        EXPECT_EQ(quits, 0) << "nothing runs inside the handler";
        EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 3; }, 5000));
    }
    struct sigaction current{};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
} // namespace ov
