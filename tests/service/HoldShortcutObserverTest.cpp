/*
 * Drives HoldShortcutObserver with a fake event source and a clock set by hand, and checks what it
 * reports. The fixture collects each change, a held state plus an optional issue, and takeChanges
 * empties that list, so an expectation covers just what happened since the previous call. A test
 * starts the observer, sends key events or alters the source, and calls validate where the
 * observer has to look for itself. The issue stays set until a full press and release has been
 * seen, and restarts, sleep or a failed tap bring it back.
 */
#include "HoldShortcutObserver.h"
#include "FakeKeyboardEventSource.h"
#include "HoldHelperMarker.h"

#include <gtest/gtest.h>

namespace ov {

// GoogleTest finds this by argument-dependent lookup, which does not search the unnamed namespace,
// so it has to sit directly in ov. Without it a failed comparison would print raw bytes. An absent
// key or direction prints as "-".
void PrintTo(const NormalizedHoldEvent& e, std::ostream* out)
{
    *out << "{mods " << e.modifiers.rawValue << ", key " << (e.keyCode ? std::to_string(*e.keyCode) : "-") << ", down "
         << (e.down ? (*e.down ? "yes" : "no") : "-") << ", repeat " << e.repeating << ", fn " << e.physicalFn
         << ", helper " << e.helperGenerated << ", modifier " << e.nonFnModifierTransition << "}";
}

namespace {

// These texts are compared in full, so a change of wording in the observer has to be repeated
// here.
const std::string kNoTrigger
    = "Add at least one hold trigger. Processing stays on until shortcut observation is ready.";
const std::string kPermissionNeeded = "Input Monitoring is needed to observe your hold shortcuts. Until allowed, "
                                      "processing stays on; no shortcuts are changed.";
const std::string kTapRefused = "macOS could not observe holds before other keyboard filters. Processing stays on. "
                                "Use Always On or retry observation; no shortcut was changed.";
const std::string kTapDisabled
    = "Shortcut observation was disabled by macOS. Processing stays on while observation recovers.";
const std::string kFnCheck = "Fn check: hold and release Fn once to arm standby. Processing stays on until both Fn "
                             "events are observed.";
const std::string kShortcutCheck = "Shortcut check: hold and release a configured shortcut once to arm standby. "
                                   "Processing stays on until the cycle is observed.";
const std::string kRelease = "Finish and release your held shortcuts to re-arm standby. Processing stays on.";
const std::string kStopped = "Shortcut observation stopped. Processing stays on while observation recovers.";
const std::string kPermissionLost
    = "Input Monitoring is no longer available. Processing stays on; allow access before retrying.";

// These are the flags of raw keyboard events. Triggers and normalised events use a smaller
// encoding: 1 Control, 2 Option, 4 Command, 8 Shift, 16 Fn. The two must not be mixed.
constexpr std::uint64_t kCtrl = kEventFlagControl, kOpt = kEventFlagOption, kCmd = kEventFlagCommand,
                        kShift = kEventFlagShift, kFn = kEventFlagSecondaryFn;

// One call of the change handler. No issue means that the observer is ready; held may be true
// while an issue is still set.
struct Change {
    bool held;
    std::optional<std::string> issue;
    friend bool operator==(const Change&, const Change&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Change& c)
    {
        return out << "{" << (c.held ? "held" : "free") << ", " << c.issue.value_or("no issue") << "}";
    }
};

// Modifiers are added up in the small encoding: 3 is Control + Option, 12 is Command + Shift. The
// id is random on each call, so a test that compares active ids has to keep the trigger it made.
HoldTrigger trigger(std::uint64_t modifiers, std::optional<std::uint16_t> key = std::nullopt)
{
    return HoldTrigger { Uuid::random(), { modifiers }, key, std::nullopt };
}

// The flags are the state after the change, and the event carries no direction: key 58 (Option)
// with only kCtrl set means that Option went up while Control stayed down. The timestamp is 0,
// which the observer reports as no event time.
KeyboardEvent flagsEvent(std::uint16_t code, std::uint64_t flags, std::uint64_t userData = 0)
{
    return KeyboardEvent { KeyboardEventType::flagsChanged, code, false, flags, userData, 0 };
}
KeyboardEvent keyEvent(KeyboardEventType type, std::uint16_t code, std::uint64_t flags, bool repeat = false)
{
    return KeyboardEvent { type, code, repeat, flags, 0, 0 };
}

class HoldShortcutObserverTest : public ::testing::Test {
protected:
    // Both lambdas read the fixture through this, so assigning now moves the observer's clock at
    // once. The observer got its source here; a test that later replaces the source member has to
    // build its own observer.
    HoldShortcutObserverTest()
    {
        observer = std::make_unique<HoldShortcutObserver>(source, [this] { return now; });
        observer->setOnChange([this](bool held, const std::optional<std::string>& issue) {
            changes.push_back({ held, issue });
        });
    }

    // Takes the changes reported since the last call.
    std::vector<Change> takeChanges() { return std::exchange(changes, {}); }

    void send(KeyboardEvent event) { source->send(event); }
    // The hold of a Control + Option trigger begins at the second event, when both flags are set.
    void holdControlOption()
    {
        send(flagsEvent(59, kCtrl));
        send(flagsEvent(58, kCtrl | kOpt));
    }
    // The first event already ends the hold. The second leaves no modifier down, which the
    // observer needs when it waits for a full release.
    void releaseControlOption()
    {
        send(flagsEvent(58, kCtrl));
        send(flagsEvent(59, 0));
    }

    // Shared with the observer, so the source outlives it and a test can still send events after
    // destroying the observer.
    std::shared_ptr<FakeKeyboardEventSource> source = std::make_shared<FakeKeyboardEventSource>();
    double now = 1000.0;
    std::unique_ptr<HoldShortcutObserver> observer;
    std::vector<Change> changes;
};

TEST_F(HoldShortcutObserverTest, UnusableTriggersAreDroppedAndNoneLeftFails)
{
    // One trigger has no modifier, one uses the Shift key (56) as its ordinary key, and one has
    // key code 130. With all three dropped, start fails before it asks for permission, although
    // the request was allowed, and the observer still counts as enabled.
    observer->start({ trigger(0), trigger(1, 56), trigger(1, 130) }, true);
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kNoTrigger } }));
    EXPECT_EQ(source->installs(), 0u);
    EXPECT_EQ(source->permissionRequests(), 0);
    EXPECT_TRUE(observer->enabled());
}

TEST_F(HoldShortcutObserverTest, PermissionIsAskedForOnlyWhenRequested)
{
    struct Case {
        bool request;
        bool grant;
        int requests;
        bool installed;
        std::optional<std::string> issue;
    };
    // Permission is missing at first in each row. In the first row it would be granted, but nobody
    // asks, so no tap is installed. Only a granted request leads to an installed tap, and even
    // then the shortcut check remains.
    const Case cases[] = {
        { false, true, 0, false, kPermissionNeeded },
        { true, false, 1, false, kPermissionNeeded },
        { true, true, 1, true, kShortcutCheck },
    };
    for (const Case& c : cases) {
        source = std::make_shared<FakeKeyboardEventSource>();
        source->permission = false;
        source->grantOnRequest = c.grant;
        // A separate observer per row, because the fixture's own observer still uses the source it
        // was built with.
        HoldShortcutObserver fresh(source, [this] { return now; });
        std::optional<Change> last;
        fresh.setOnChange([&](bool held, const std::optional<std::string>& issue) { last = Change { held, issue }; });
        fresh.start({ trigger(3) }, c.request);
        EXPECT_EQ(source->permissionRequests(), c.requests);
        EXPECT_EQ(source->installed(), c.installed);
        EXPECT_EQ(fresh.health().permission, c.installed);
        EXPECT_EQ(last, (Change { false, c.issue }));
    }
}

TEST_F(HoldShortcutObserverTest, ARefusedTapFailsOpen)
{
    // Permission is present here, so the health must tell a refused tap apart from missing access:
    // permission stays true while tapEnabled is false.
    source->refuseInstall = true;
    observer->start({ trigger(3) }, false);
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kTapRefused } }));
    EXPECT_FALSE(observer->health().tapEnabled);
    EXPECT_TRUE(observer->health().permission);
}

TEST_F(HoldShortcutObserverTest, AFullPressAndReleaseArmsStandbyAndHoldsAreReported)
{
    const HoldTrigger controlOption = trigger(3);
    observer->start({ controlOption, trigger(12, 2) }, false);
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kShortcutCheck } }));

    send(flagsEvent(59, kCtrl));
    EXPECT_TRUE(takeChanges().empty()) << "nothing changed";
    KeyboardEvent option = flagsEvent(58, kCtrl | kOpt);
    option.timestamp = 999'990'000'000; // 10 ms before it is handled
    send(option);
    // The hold is reported before the observer is verified, so the issue stays set until the
    // release completes the cycle.
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, kShortcutCheck } }));
    EXPECT_EQ(observer->activeIDs(), std::set<Uuid> { controlOption.id });
    // The third value is the clock when the event was handled, the fourth the event's own time
    // turned from nanoseconds into seconds: 999'990'000'000 becomes 999.99.
    EXPECT_EQ(observer->lastHoldEvent(), (ShortcutHoldEvent { true, false, 1000.0, 999.99 }));

    send(flagsEvent(56, kCtrl | kOpt | kShift));
    EXPECT_TRUE(takeChanges().empty()) << "an extra modifier keeps the hold";
    now = 1001.0;
    // Shift is still down but Option is gone, so the trigger's modifiers are no longer all
    // present. That ends the hold, completes the first cycle and clears the issue in a single
    // change.
    send(flagsEvent(58, kCtrl | kShift));
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, std::nullopt } }));
    EXPECT_TRUE(observer->health().observationVerified);
    EXPECT_EQ(observer->lastHoldEvent(), (ShortcutHoldEvent { false, false, 1001.0, std::nullopt }));
    EXPECT_EQ(observer->health().summary(), "Passive HID observer · Fn 0 down / 0 up · ready");

    send(flagsEvent(59, 0));
    // For the trigger with modifiers 12 and key 2, Command + Shift alone holds nothing. The key
    // press starts the hold, the repeat reports nothing and the key release ends it, so these five
    // events give two changes.
    send(flagsEvent(55, kCmd));
    send(flagsEvent(56, kCmd | kShift));
    send(keyEvent(KeyboardEventType::keyDown, 2, kCmd | kShift));
    send(keyEvent(KeyboardEventType::keyDown, 2, kCmd | kShift, true));
    send(keyEvent(KeyboardEventType::keyUp, 2, kCmd | kShift));
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, std::nullopt }, { false, std::nullopt } }));
}

TEST_F(HoldShortcutObserverTest, KeysHeldAtStartBlockUntilEveryKeyIsReleased)
{
    // heldFlags is what the source says is down when the observer looks. Control was pressed
    // before the start, so the observer cannot trust a partial picture and waits for an event with
    // no modifier left.
    source->heldFlags = kCtrl;
    observer->start({ trigger(3) }, false);
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kRelease } }));
    // Completes Control + Option while the block is in force. It must neither start a hold nor
    // count as the verifying cycle.
    send(flagsEvent(58, kCtrl | kOpt));
    send(flagsEvent(58, kCtrl));
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_TRUE(observer->activeIDs().empty());

    send(flagsEvent(59, 0));
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kShortcutCheck } }));
    holdControlOption();
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, kShortcutCheck } }));
}

TEST_F(HoldShortcutObserverTest, ValidateRearmsOnceTheKeyboardShowsNoModifier)
{
    source->heldFlags = kCtrl;
    observer->start({ trigger(3) }, false);
    takeChanges();
    // validate reads the modifiers from the source again, so the block can end without any key
    // event, for instance when the release was missed. It reports only when something changed,
    // which is why the third call is silent.
    observer->validate();
    EXPECT_TRUE(takeChanges().empty()) << "Control is still down";
    source->heldFlags = 0;
    observer->validate();
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kShortcutCheck } }));
    observer->validate();
    EXPECT_TRUE(takeChanges().empty());
}

TEST_F(HoldShortcutObserverTest, FnIsCountedAndVerifiedByThePhysicalKey)
{
    const HoldTrigger controlOption = trigger(3);
    observer->start({ trigger(16), controlOption }, false);
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kFnCheck } }));
    EXPECT_TRUE(observer->health().fnRequired);

    // An Fn flag without the Fn key starts nothing.
    send(flagsEvent(0, kFn));
    EXPECT_TRUE(takeChanges().empty());

    send(flagsEvent(63, kFn));
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, kFnCheck } }));
    // Only the Fn key itself, code 63, starts this hold, and the hold event is marked as Fn.
    EXPECT_EQ(observer->lastHoldEvent()->isFn, true);
    EXPECT_EQ(observer->health().summary(), "Passive HID observer · Fn 1 down / 0 up · needs a press and release");
    send(flagsEvent(63, 0));
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, std::nullopt } }));
    EXPECT_EQ(observer->health().summary(), "Passive HID observer · Fn 1 down / 1 up · ready");

    // The key events of the Fn key count too.
    send(keyEvent(KeyboardEventType::keyDown, 63, 0));
    // The flags run against the event types here: 0 on the press and Fn on the release. For key 63
    // the type decides the direction, so trusting the flags would swap the two.
    send(keyEvent(KeyboardEventType::keyUp, 63, kFn));
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, std::nullopt }, { false, std::nullopt } }));
    EXPECT_EQ(observer->health().fnDowns, 2u);
    EXPECT_EQ(observer->health().fnUps, 2u);

    // While something is held, a bare Fn flag still says which modifiers
    // are up.
    holdControlOption();
    EXPECT_TRUE(observer->activeIDs().contains(controlOption.id));
    // These flags contain neither Control nor Option, so the Control + Option hold ends. Key 0 is
    // not the Fn key, so it does not count as an Fn press.
    send(flagsEvent(0, kFn));
    EXPECT_FALSE(observer->activeIDs().contains(controlOption.id));
}

// Most laptops never send Fn to user space. With the suggested triggers,
// Fn counts as required only while a keyboard lists the key; without one,
// readiness rests on the other triggers, and it follows keyboards coming
// and going.
TEST_F(HoldShortcutObserverTest, FnIsRequiredOnlyWhileAKeyboardHasTheKey)
{
    struct Case {
        const char* name;
        bool fnKeyboard;
        std::vector<std::uint64_t> triggers;
        bool fnRequired;
        std::string issue;
    };
    // The suggested triggers are Control + Option (3), Control + Command (5) and Fn (16). Fn is
    // required only if a trigger uses it and a keyboard has it; either one alone leaves the plain
    // shortcut check.
    const Case cases[] = {
        { "Fn keyboard, suggested triggers", true, { 3, 5, 16 }, true, kFnCheck },
        { "no Fn keyboard, suggested triggers", false, { 3, 5, 16 }, false, kShortcutCheck },
        { "no Fn keyboard, no Fn trigger", false, { 3 }, false, kShortcutCheck },
        { "Fn keyboard, no Fn trigger", true, { 5 }, false, kShortcutCheck },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source->fnKeyboard = c.fnKeyboard;
        std::vector<HoldTrigger> triggers;
        for (std::uint64_t modifiers : c.triggers)
            triggers.push_back(trigger(modifiers));
        // Starting again without a stop replaces the triggers. Each start reports once, even when
        // the issue equals that of the row before.
        observer->start(triggers, false);
        EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, c.issue } }));
        EXPECT_EQ(observer->health().fnRequired, c.fnRequired);
    }

    // No Fn keyboard: a Control + Option cycle arms standby.
    source->fnKeyboard = false;
    observer->start({ trigger(3), trigger(16) }, false);
    takeChanges();
    holdControlOption();
    releaseControlOption();
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, kShortcutCheck }, { false, std::nullopt } }));

    // A keyboard with Fn is plugged in: the next check asks for Fn.
    source->fnKeyboard = true;
    observer->validate();
    // The earlier Control + Option cycle no longer suffices once Fn is required, so readiness is
    // withdrawn until key 63 has gone down and up.
    EXPECT_TRUE(observer->health().fnRequired);
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kFnCheck } }));
    send(flagsEvent(63, kFn));
    send(flagsEvent(63, 0));
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, kFnCheck }, { false, std::nullopt } }));

    // And unplugged again: nothing waits for Fn; the cycle seen still holds.
    source->fnKeyboard = false;
    observer->validate();
    EXPECT_FALSE(observer->health().fnRequired);
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_FALSE(observer->issue());
    observer->validate();
    EXPECT_TRUE(takeChanges().empty());
}

TEST_F(HoldShortcutObserverTest, MarkedHelperEventsHoldFnTriggers)
{
    const HoldTrigger fn = trigger(16);
    observer->start({ fn }, false);
    takeChanges();
    // The marker travels in the event's user data. An Fn flag counts as the helper's only with the
    // exact marker and an accepted key: 58 and 55 work here, 61 does not.
    const std::uint64_t marker = holdHelperMarkerValue();

    // Another key or another marker is a real keyboard's stray Fn flag.
    send(flagsEvent(61, kFn, marker));
    send(flagsEvent(58, kFn, marker + 1));
    EXPECT_TRUE(takeChanges().empty());

    send(flagsEvent(58, kFn, marker));
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, kFnCheck } }));
    EXPECT_EQ(observer->activeIDs(), std::set<Uuid> { fn.id });
    EXPECT_EQ(observer->health().fnDowns, 0u) << "the helper is not the Fn key";
    // The helper's press and release drive the hold but do not verify Fn, so the Fn check outlasts
    // the cycle.
    send(flagsEvent(58, 0, marker));
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kFnCheck } }));

    // A real modifier change ends the helper's hold.
    send(flagsEvent(55, kFn, marker));
    send(flagsEvent(56, kShift));
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, kFnCheck }, { false, kFnCheck } }));
}

TEST_F(HoldShortcutObserverTest, ADisabledTapIsReinstalledWithBackOff)
{
    observer->start({ trigger(3) }, false);
    takeChanges();
    // The source announces this loss, so the observer reports it at once. The tap itself comes
    // back only when validate is called.
    source->disable();
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kTapDisabled } }));
    EXPECT_FALSE(observer->health().tapEnabled);

    // The first re-installation is immediate.
    observer->validate();
    EXPECT_EQ(source->installs(), 2u);
    // Two changes in order: the stop is reported first, then the new tap asks for a fresh check,
    // because what was seen through the old tap no longer counts.
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kStopped }, { false, kShortcutCheck } }));
    EXPECT_TRUE(observer->health().tapEnabled);

    // The next waits 2 s after the one before, the last 4 s, then none.
    const std::pair<double, std::size_t> validations[] = {
        { 1001.9, 2 },
        { 1002.0, 3 },
        { 1005.9, 3 },
        { 1006.0, 4 },
        { 1020.0, 4 },
        { 2000.0, 4 },
    };
    // Install totals include the one from start. After the recovery at 1000.0, 1001.9 is too early
    // and 1002.0 gives the third install; 1005.9 is too early and 1006.0 gives the fourth. With
    // three recoveries used up, even 2000.0 adds none.
    for (const auto& [at, installs] : validations) {
        // A call that came too early leaves no tap installed, so there may be nothing to disable.
        if (source->installed())
            source->disable();
        now = at;
        observer->validate();
        EXPECT_EQ(source->installs(), installs) << "at " << at;
    }
    EXPECT_EQ(observer->health().recoveries, 3);
    takeChanges();
    observer->validate();
    EXPECT_TRUE(takeChanges().empty()) << "the issue is unchanged";
    EXPECT_EQ(observer->issue(), kStopped);

    // A new start grants three more.
    observer->start({ trigger(3) }, false);
    EXPECT_EQ(observer->health().recoveries, 0);
    source->disable();
    observer->validate();
    // Four installs from before, one from the new start and one immediate recovery make six. The
    // clock has not moved, so the waiting time was reset as well.
    EXPECT_EQ(source->installs(), 6u);
}

TEST_F(HoldShortcutObserverTest, ATapThatStopsSilentlyIsFoundByValidate)
{
    observer->start({ trigger(3) }, false);
    takeChanges();
    // No callback announces this loss, so the disabled-tap issue is never reported and validate is
    // the first to notice.
    source->disableSilently();
    observer->validate();
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kStopped }, { false, kShortcutCheck } }));
    EXPECT_EQ(source->installs(), 2u);
}

TEST_F(HoldShortcutObserverTest, LostPermissionFailsOnceAndIsNotRetried)
{
    observer->start({ trigger(3) }, false);
    holdControlOption();
    takeChanges();
    source->permission = false;
    // The first call drops the hold and reports the loss in one change. The second finds the same
    // issue and stays silent, and neither tries another install, since a tap cannot work without
    // permission.
    observer->validate();
    observer->validate();
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kPermissionLost } }));
    EXPECT_EQ(source->installs(), 1u);
    EXPECT_TRUE(observer->activeIDs().empty());
    EXPECT_EQ(observer->health().summary(), "Input Monitoring not available");
}

TEST_F(HoldShortcutObserverTest, CallbacksOfARemovedTapAreIgnored)
{
    observer->start({ trigger(3) }, false);
    source->disable();
    observer->validate();
    takeChanges();
    // Index 0 is the tap from the start, which validate has replaced. Its late events must not mix
    // with those of the new tap, or a hold could begin that the current tap knows nothing about.
    source->sendTo(0, flagsEvent(59, kCtrl));
    source->sendTo(0, flagsEvent(58, kCtrl | kOpt));
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_TRUE(observer->activeIDs().empty());
    holdControlOption();
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, kShortcutCheck } }));

    // Control + Option is held at this point, yet stop reports no change. It clears the health and
    // the last hold event, so a caller must not wait for a final release.
    observer->stop();
    EXPECT_FALSE(source->installed());
    EXPECT_EQ(observer->health(), ShortcutObserverHealth {});
    EXPECT_EQ(observer->lastHoldEvent(), std::nullopt);
    releaseControlOption();
    EXPECT_TRUE(takeChanges().empty());

    observer->start({ trigger(3) }, false);
    observer.reset();
    holdControlOption(); // reaches a tap whose observer is gone
    EXPECT_EQ(takeChanges().size(), 1u) << "only the start was reported";
}

TEST_F(HoldShortcutObserverTest, SleepDropsHoldsUntilEveryKeyIsReleased)
{
    observer->start({ trigger(3) }, false);
    // The first cycle verifies the observer and the second press leaves a hold running, so the
    // reset has both to take away.
    holdControlOption();
    releaseControlOption();
    holdControlOption();
    takeChanges();

    observer->resetForSleep();
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kRelease } }));
    EXPECT_TRUE(observer->activeIDs().empty());
    EXPECT_FALSE(observer->health().observationVerified);
    // Option goes up and down again while Control stays down. That is not a full release, so the
    // new Control + Option is ignored.
    send(flagsEvent(58, kCtrl));
    send(flagsEvent(58, kCtrl | kOpt));
    EXPECT_TRUE(takeChanges().empty());
    releaseControlOption();
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, kShortcutCheck } }));
    // The hold works again but still carries the shortcut check, because the cycle from before
    // sleep no longer counts.
    holdControlOption();
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { true, kShortcutCheck } }));
}

TEST_F(HoldShortcutObserverTest, RecordingReceivesEveryEventNormalised)
{
    std::vector<NormalizedHoldEvent> recorded;
    observer->setOnRecordEvent([&](const NormalizedHoldEvent& event) { recorded.push_back(event); });
    // With a record handler set, starting without triggers is no failure: the tap runs and no
    // issue is reported.
    observer->start({}, false);
    EXPECT_EQ(takeChanges(), (std::vector<Change> { { false, std::nullopt } }));

    const HoldModifiers none { 0 }, control { 1 }, command { 4 }, fn { 16 };
    // The expected values after the modifiers are key, down, repeat, physical Fn, helper and
    // modifier change, as PrintTo shows them. For key 63 the event type overrides the flags: a
    // press with flags 0 gives Fn, and a release with Fn and Control set leaves Control. The Fn
    // key does not count as a modifier change, while the helper's event does.
    const std::pair<KeyboardEvent, NormalizedHoldEvent> cases[] = {
        { keyEvent(KeyboardEventType::keyDown, 2, kCmd, true), { command, 2, true, true } },
        { keyEvent(KeyboardEventType::keyUp, 2, kCmd), { command, 2, false } },
        { flagsEvent(59, kCtrl), { control, {}, {}, false, false, false, true } },
        { flagsEvent(57, 0), { none, {}, {}, false, false, false, true } },
        { flagsEvent(0, kFn), { fn, {}, {} } },
        { keyEvent(KeyboardEventType::keyDown, 63, 0), { fn, {}, {}, false, true } },
        { keyEvent(KeyboardEventType::keyUp, 63, kFn | kCtrl), { control, {}, {}, false, true } },
        { flagsEvent(63, kFn), { fn, {}, {}, false, true } },
        { flagsEvent(58, kFn, holdHelperMarkerValue()), { fn, {}, {}, false, false, true, true } },
    };
    for (const auto& [event, expected] : cases) {
        send(event);
        // Stops the test here if nothing was recorded, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(recorded.empty());
        EXPECT_EQ(recorded.back(), expected) << "key " << event.keyCode;
    }
    // One record per event sent, so none was delivered twice or swallowed.
    EXPECT_EQ(recorded.size(), std::size(cases));
    EXPECT_TRUE(takeChanges().empty()) << "no trigger, nothing held";
}

TEST_F(HoldShortcutObserverTest, TheRecorderMayEndTheObserverFromItsCallback)
{
    // The callback runs while the observer is handling an event. After it returns, the observer
    // has to notice the stop and drop the event, or a hold would be reported by a stopped
    // observer.
    observer->setOnRecordEvent([this](const NormalizedHoldEvent&) { observer->stop(); });
    observer->start({ trigger(3) }, false);
    takeChanges();
    holdControlOption();
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_FALSE(observer->enabled());

    // This goes further: the observer is destroyed inside its own call, so nothing after the
    // callback may touch its members.
    observer->setOnRecordEvent([this](const NormalizedHoldEvent&) { observer.reset(); });
    observer->start({ trigger(3) }, false);
    takeChanges();
    // A single event is enough, as the first callback already ends the observer.
    send(flagsEvent(59, kCtrl));
    EXPECT_EQ(observer, nullptr);
    EXPECT_TRUE(takeChanges().empty());
}

} // namespace
} // namespace ov
