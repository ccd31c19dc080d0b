/*
 * Checks which microphone gets chosen, with made-up device lists and plain numbers of seconds as
 * times, so no test waits for a clock or opens audio. A policy first observes a list; failures and
 * activations reported later change what it holds, and a decision then follows from the settings,
 * the current uid, whether it runs and the time. Later calls build on earlier ones, so each table
 * row gets a policy of its own.
 */
#include "SmartMicPolicy.h"

#include "MicrophoneDevices.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ov {

// GoogleTest finds this through the namespace of Decision's enclosing class, so it has to stay in
// ov and outside the unnamed namespace below. The outcome is printed as its enumerator's number.
void PrintTo(const SmartMicPolicy::Decision& decision, std::ostream* os)
{
    *os << "(" << (decision.uid ? *decision.uid : "none") << ", " << static_cast<int>(decision.outcome) << ")";
}

namespace {

using namespace ov::testing;
using Outcome = SmartMicPolicy::Outcome;
using Decision = SmartMicPolicy::Decision;

const std::string P = "preferred-mic";
const std::string F = "fallback-mic";

SmartMicSettings settings(bool returnAutomatically = true)
{
    return { true, P, F, returnAutomatically };
}

TEST(SmartMicSettingsTest, ValidNeedsTwoDifferentUIDs)
{
    // Valid although disabled: the uids alone count, not the switch.
    EXPECT_TRUE((SmartMicSettings { false, "a", "b", false }.valid()));
    EXPECT_FALSE((SmartMicSettings { true, "a", "a", true }.valid()));
    EXPECT_FALSE((SmartMicSettings { true, "", "b", true }.valid()));
    EXPECT_FALSE((SmartMicSettings { true, "a", "", true }.valid()));
    const SmartMicSettings defaults;
    EXPECT_FALSE(defaults.enabled);
    EXPECT_TRUE(defaults.returnAutomatically);
}

TEST(SmartMicPolicyReadiness, AMicrophoneSettlesForOneAndAHalfSecondsAfterEveryChange)
{
    SmartMicPolicy policy;
    AudioDevice mic = usbMicrophone(P, "Desk");
    policy.observe({ mic }, 10.0);
    // Seen at 10.0, so ready from 10.0 + 1.5 = 11.5, that moment included.
    EXPECT_FALSE(policy.ready(P, 11.4));
    EXPECT_TRUE(policy.ready(P, 11.5));

    // One failure with a minimum delay of 1 blocks until 12.5, hence not ready at 12.4 below.
    policy.didFail(P, 11.5, 1);
    EXPECT_EQ(policy.failures(P), 1);
    policy.observe({ mic }, 12.0); // unchanged: block and count survive
    EXPECT_EQ(policy.failures(P), 1);
    EXPECT_FALSE(policy.ready(P, 12.4));

    // A new buffer size makes this a new candidate: the failure is forgotten and settling restarts
    // at 12.0, ending at 13.5.
    mic.bufferFrames = 256;
    policy.observe({ mic }, 12.0);
    EXPECT_EQ(policy.failures(P), 0);
    EXPECT_FALSE(policy.ready(P, 13.4));
    EXPECT_TRUE(policy.ready(P, 13.5));

    // Each part of the signature makes a new candidate.
    const auto changes = std::vector<void (*)(AudioDevice&)> {
        [](AudioDevice& d) { d.id += 1; },
        [](AudioDevice& d) { d.rate = 44100; },
        [](AudioDevice& d) { d.inputs = 2; },
        [](AudioDevice& d) { d.inputTerminalType = 0x201; },
    };
    for (const auto change : changes) {
        // A new policy per change, so one change can't cover for another. Without a restart at 5
        // the device would have been ready since 1.5; with it, 5 + 1.5 = 6.5.
        SmartMicPolicy fresh;
        AudioDevice device = usbMicrophone(P, "Desk");
        fresh.observe({ device }, 0);
        change(device);
        fresh.observe({ device }, 5);
        EXPECT_FALSE(fresh.ready(P, 6));
        EXPECT_TRUE(fresh.ready(P, 6.5));
    }
    // Names and latencies are not part of it.
    SmartMicPolicy renamed;
    AudioDevice device = usbMicrophone(P, "Desk");
    renamed.observe({ device }, 0);
    device.name = "Desk (2)";
    device.inputLatency = 99;
    renamed.observe({ device }, 5);
    EXPECT_TRUE(renamed.ready(P, 5));
}

TEST(SmartMicPolicyReadiness, OnlyUsableMicrophonesAreCandidates)
{
    SmartMicPolicy policy;
    AudioDevice dead = usbMicrophone("dead", "Dead");
    dead.alive = false;
    policy.observe({ loopback("BlackHole2ch_UID"), dead, usbMicrophone(P, "Desk") }, 0);
    EXPECT_FALSE(policy.isCandidate("BlackHole2ch_UID"));
    EXPECT_FALSE(policy.isCandidate("dead"));
    EXPECT_TRUE(policy.isCandidate(P));
}

TEST(SmartMicPolicyBackOff, DoublesFromTheMinimumDelayUpToThirtySeconds)
{
    struct Case {
        double minimumDelay;
        std::vector<double> blocks;
    };
    // The delay doubles per failure and is cut at 30: from 5 it goes 5, 10, 20, and then 40
    // becomes 30.
    const Case cases[] = {
        { 1, { 1, 2, 4, 8, 16, 30, 30 } },
        { 5, { 5, 10, 20, 30, 30, 30, 30 } },
    };
    for (const Case& c : cases) {
        SmartMicPolicy policy;
        policy.observe({ usbMicrophone(P, "Desk") }, 0);
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            // The failures share the time 100, and a block runs from the latest one without adding
            // to the block before: the second with minimum 1 ends at 102, not 103.
            policy.didFail(P, 100, c.minimumDelay);
            EXPECT_EQ(policy.blockedUntil(P), 100 + c.blocks[i]) << c.minimumDelay << " failure " << i + 1;
        }
        // Seven failures were reported, but the count stops at 6. By then the delay is at its
        // limit in both rows: 1 doubled five times is 32, above 30.
        EXPECT_EQ(policy.failures(P), 6);
        EXPECT_FALSE(policy.ready(P, 129.9));
        // A confirmed activation lifts the block at once.
        policy.didActivate(P, 101);
        EXPECT_EQ(policy.failures(P), 0);
        EXPECT_TRUE(policy.ready(P, 101));
    }

    SmartMicPolicy empty;
    // A failure of a microphone that was not observed leaves no count behind, while an activation
    // still sets the shared last-activation time.
    empty.didFail("absent", 0, 1);
    EXPECT_FALSE(empty.failures("absent"));
    empty.didActivate("absent", 42);
    EXPECT_EQ(empty.lastActivation(), 42);
}

// A policy on which P and F have been present since 0 (ready from 1.5 on).
struct Scene {
    // Doesn't keep P out of the first list when lostPreferredAt is set, because a microphone has
    // to be seen before it can go missing.
    bool preferredPresent = true;
    bool fallbackPresent = true;
    double lastActivation = SmartMicPolicy::distantPast;
    double lostPreferredAt = -1; // P unplugged at this time (no loss when negative)
};

SmartMicPolicy make(const Scene& scene)
{
    SmartMicPolicy policy;
    std::vector<AudioDevice> devices;
    if (scene.preferredPresent || scene.lostPreferredAt >= 0) {
        devices.push_back(usbMicrophone(P, "Preferred", 1));
    }
    if (scene.fallbackPresent) {
        devices.push_back(usbMicrophone(F, "Fallback", 2));
    }
    policy.observe(devices, 0);
    if (scene.lostPreferredAt >= 0) {
        // P was pushed first, so the first element is the one to unplug.
        devices.erase(devices.begin());
        policy.observe(devices, scene.lostPreferredAt);
    }
    if (scene.lastActivation > SmartMicPolicy::distantPast) {
        // A uid outside the list moves the activation time without touching the failure state of P
        // or F.
        policy.didActivate("elsewhere", scene.lastActivation);
    }
    return policy;
}

TEST(SmartMicPolicyDecision, FollowsTheRulesInOrder)
{
    struct Case {
        const char* name;
        Scene scene;
        SmartMicSettings settings;
        std::string current;
        bool running;
        double now;
        Decision expected;
    };
    // The hold before a return is 5 s: activated at 7, now 10, it stays on F; activated at 5, it
    // goes back to P. A lost P gets a short grace time, so 0.2 s gives waiting and 0.4 s gives F.
    // Bad settings win even over a running P. A running P is kept before it is ready, since
    // readiness matters for a microphone to switch to.
    const Case cases[] = {
        { "same uid twice", {}, { true, P, P, true }, P, true, 10, { std::nullopt, Outcome::invalidSettings } },
        { "empty fallback", {}, { true, P, "", true }, P, true, 10, { std::nullopt, Outcome::invalidSettings } },
        { "running on P", {}, settings(), P, true, 10, { P, Outcome::keepCurrent } },
        { "running on P before it is ready", {}, settings(), P, true, 0.5, { P, Outcome::keepCurrent } },
        { "running on F, activated 3 s ago", { .lastActivation = 7 }, settings(), F, true, 10,
            { F, Outcome::keepCurrent } },
        { "running on F, activated 5 s ago", { .lastActivation = 5 }, settings(), F, true, 10,
            { P, Outcome::returnToPreferred } },
        { "running on F, never activated", {}, settings(), F, true, 10, { P, Outcome::returnToPreferred } },
        { "running on F without return", {}, settings(false), F, true, 1000, { F, Outcome::keepCurrent } },
        { "running on F, P not ready yet", {}, settings(), F, true, 1, { F, Outcome::keepCurrent } },
        { "stopped on ready F without return", {}, settings(false), F, false, 10, { F, Outcome::useFallback } },
        { "stopped on ready F with return", {}, settings(), F, false, 10, { P, Outcome::usePreferred } },
        { "stopped elsewhere", {}, settings(false), "other", false, 10, { P, Outcome::usePreferred } },
        { "only F ready", { .preferredPresent = false }, settings(), "other", false, 10, { F, Outcome::useFallback } },
        { "P lost 0.2 s ago", { .preferredPresent = false, .lostPreferredAt = 9.8 }, settings(), P, true, 10,
            { std::nullopt, Outcome::waiting } },
        { "P lost 0.4 s ago", { .preferredPresent = false, .lostPreferredAt = 9.6 }, settings(), P, true, 10,
            { F, Outcome::useFallback } },
        { "P lost, F absent", { .preferredPresent = false, .fallbackPresent = false, .lostPreferredAt = 5 }, settings(),
            P, true, 10, { std::nullopt, Outcome::noneAvailable } },
        { "both present, not ready", {}, settings(), "", false, 1, { std::nullopt, Outcome::waiting } },
        { "neither present", { .preferredPresent = false, .fallbackPresent = false }, settings(), "", false, 10,
            { std::nullopt, Outcome::noneAvailable } },
    };
    for (const Case& c : cases) {
        const SmartMicPolicy policy = make(c.scene);
        EXPECT_EQ(policy.decide(c.settings, c.current, c.running, c.now), c.expected) << c.name;
    }
}

TEST(SmartMicPolicyDecision, KeepsABlockedRunningMicrophoneAndSkipsABlockedIdleOne)
{
    SmartMicPolicy policy = make({});
    // Blocked until 10 + 5 = 15. A running P is kept through its block, an idle one gives way to
    // F, and at 15 P can be chosen again.
    policy.didFail(P, 10, 5);
    EXPECT_EQ(policy.decide(settings(), P, true, 11), (Decision { P, Outcome::keepCurrent }));
    EXPECT_EQ(policy.decide(settings(), P, false, 11), (Decision { F, Outcome::useFallback }));
    EXPECT_EQ(policy.decide(settings(), P, false, 15), (Decision { P, Outcome::usePreferred }));
}

TEST(SmartMicPolicyDecision, AReturnWaitsForTheHoldAfterAnyActivation)
{
    SmartMicPolicy policy = make({});
    policy.didActivate(F, 20);
    EXPECT_EQ(policy.decide(settings(), F, true, 24.9).outcome, Outcome::keepCurrent);
    // This moves the end of the hold from 20 + 5 = 25 to 24 + 5 = 29, though the uid is not a
    // candidate.
    policy.didActivate("not-a-candidate", 24);
    EXPECT_EQ(policy.decide(settings(), F, true, 25).outcome, Outcome::keepCurrent);
    EXPECT_EQ(policy.decide(settings(), F, true, 29).outcome, Outcome::returnToPreferred);
    EXPECT_EQ(policy.missingSince(P), std::nullopt);
}

} // namespace
} // namespace ov
