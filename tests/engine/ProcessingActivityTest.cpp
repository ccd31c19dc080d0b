/*
 * Checks that an activity takes at most one token from its system at a time and gives it back
 * exactly once, by stop or by destruction. A fake system supplies the begin and end callbacks and
 * logs the tokens, so the tests compare those logs with what holding() reports.
 */
#include "ProcessingActivity.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ov {
namespace {

// A system that hands out numbered tokens (or none while refusing).
struct FakeSystem {
    std::vector<ProcessingActivity::Token> begun;
    std::vector<ProcessingActivity::Token> ended;
    bool refuses = false;

    // The callbacks capture this, so the FakeSystem must outlive the activity it returns; the
    // tests declare it first.
    ProcessingActivity activity()
    {
        return ProcessingActivity(
            [this]() -> std::optional<ProcessingActivity::Token> {
                if (refuses)
                    return std::nullopt;
                // The size is read before the push, so tokens count 1, 2, 3 and the ended list
                // shows which one came back.
                begun.push_back(begun.size() + 1);
                return begun.back();
            },
            [this](ProcessingActivity::Token token) { ended.push_back(token); });
    }
};

TEST(ProcessingActivityTest, HoldsOneTokenFromStartToStop)
{
    FakeSystem system;
    ProcessingActivity activity = system.activity();
    activity.stop();
    EXPECT_TRUE(system.ended.empty()) << "a stop without a token does nothing";

    activity.start();
    activity.start();
    EXPECT_EQ(system.begun.size(), 1u) << "a second start keeps the first token";
    EXPECT_TRUE(activity.holding());

    activity.stop();
    activity.stop();
    EXPECT_EQ(system.ended, (std::vector<ProcessingActivity::Token>{1}));
    EXPECT_FALSE(activity.holding());

    activity.start();
    EXPECT_EQ(system.begun.size(), 2u);
}

TEST(ProcessingActivityTest, ReleaseEndsAHeldToken)
{
    FakeSystem system;
    {
        // The inner scope destroys the activity while it still holds token 1, and the system
        // outside it lives on to record the end.
        ProcessingActivity activity = system.activity();
        activity.start();
    }
    EXPECT_EQ(system.ended, (std::vector<ProcessingActivity::Token>{1}));
}

TEST(ProcessingActivityTest, WithoutAnAssertionNothingIsHeldAndTheNextStartTriesAgain)
{
    FakeSystem system;
    system.refuses = true;
    ProcessingActivity activity = system.activity();
    activity.start();
    EXPECT_FALSE(activity.holding());
    activity.stop();
    EXPECT_TRUE(system.ended.empty());

    system.refuses = false;
    activity.start();
    EXPECT_TRUE(activity.holding());

    // A default-constructed activity was given no callbacks, so start must cope with having
    // nothing to ask.
    ProcessingActivity none;
    none.start();
    EXPECT_FALSE(none.holding());
    EXPECT_EQ(ProcessingActivity::reason, "Continuous live microphone processing");
}

} // namespace
} // namespace ov
