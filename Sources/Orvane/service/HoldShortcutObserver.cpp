/*
 * Turns keyboard tap events into held or released reports, each with the current readiness issue.
 * start picks the usable triggers, checks permission and installs a tap; an event is then
 * normalized, shown to the recorder if one is set, run through the hold state and reported only if
 * something changed. Removing a tap advances the epoch, so callbacks made for an earlier tap are
 * dropped. Lost taps are reinstalled only from validate, so recovery depends on the owner calling
 * it again and again. Handlers may destroy the observer, so code that goes on after a callback
 * must check first.
 */
#include "HoldShortcutObserver.h"

#include "Clocks.h"
#include "HelperHoldEventPolicy.h"
#include "ShortcutEventTime.h"

#include <cmath>

namespace ov {
namespace {

const std::string kNoTriggerIssue
    = "Add at least one hold trigger. Processing stays on until shortcut observation is ready.";
const std::string kPermissionNeededIssue = "Input Monitoring is needed to observe your hold shortcuts. Until "
                                           "allowed, processing stays on; no shortcuts are changed.";
const std::string kTapRefusedIssue = "macOS could not observe holds before other keyboard filters. Processing "
                                     "stays on. Use Always On or retry observation; no shortcut was changed.";
const std::string kTapDisabledIssue
    = "Shortcut observation was disabled by macOS. Processing stays on while observation recovers.";
const std::string kFnCheckIssue = "Fn check: hold and release Fn once to arm standby. Processing stays on until "
                                  "both Fn events are observed.";
const std::string kShortcutCheckIssue = "Shortcut check: hold and release a configured shortcut once to arm "
                                        "standby. Processing stays on until the cycle is observed.";
const std::string kReleaseIssue = "Finish and release your held shortcuts to re-arm standby. Processing stays on.";
const std::string kStoppedIssue = "Shortcut observation stopped. Processing stays on while observation recovers.";
const std::string kPermissionLostIssue
    = "Input Monitoring is no longer available. Processing stays on; allow access before retrying.";

// Three re-installations per start: at once, then after 2 s and 4 s.
constexpr int kMaxRecoveries = 3;

HoldModifiers modifiersFromFlags(std::uint64_t flags)
{
    HoldModifiers modifiers;
    if (flags & kEventFlagControl)
        modifiers |= HoldModifiers::control;
    if (flags & kEventFlagOption)
        modifiers |= HoldModifiers::option;
    if (flags & kEventFlagCommand)
        modifiers |= HoldModifiers::command;
    if (flags & kEventFlagShift)
        modifiers |= HoldModifiers::shift;
    if (flags & kEventFlagSecondaryFn)
        modifiers |= HoldModifiers::fn;
    return modifiers;
}

} // namespace

HoldShortcutObserver::HoldShortcutObserver(std::shared_ptr<KeyboardEventSource> source, Clock uptime, double scaleNS)
    : source_(std::move(source))
    , uptime_(uptime ? std::move(uptime) : Clock(uptimeSeconds))
    , anchor_(std::make_shared<Anchor>(Anchor { this }))
    , scaleNS_(scaleNS)
{
}

HoldShortcutObserver::~HoldShortcutObserver()
{
    // Cleared before the tap goes, so a callback that arrives during the teardown finds no
    // observer.
    anchor_->observer = nullptr;
    tap_.reset();
}

ShortcutObserverFactory HoldShortcutObserver::factory(std::shared_ptr<KeyboardEventSource> source, Clock uptime)
{
    return [source = std::move(source), uptime = std::move(uptime)]() -> std::unique_ptr<HoldShortcutObserving> {
        return std::make_unique<HoldShortcutObserver>(source, uptime);
    };
}

NormalizedHoldEvent HoldShortcutObserver::normalize(const KeyboardEvent& event)
{
    NormalizedHoldEvent normalized;
    normalized.modifiers = modifiersFromFlags(event.flags);
    normalized.helperGenerated = HelperHoldEventPolicy::accepts(event.type, event.keyCode, event.sourceUserData);
    const bool fnKey = event.keyCode == kKeyCodeFn;
    normalized.physicalFn = fnKey;
    switch (event.type) {
    case KeyboardEventType::keyDown:
        // Fn counts as a modifier and never as the key of a shortcut. It is put into the set on
        // its key down and taken out on its key up, whatever the flags say: an Fn key up whose
        // flags still show Control and Fn leaves Control alone.
        if (fnKey) {
            normalized.modifiers |= HoldModifiers::fn;
        } else {
            normalized.keyCode = event.keyCode;
            normalized.down = true;
            normalized.repeating = event.autorepeat;
        }
        break;
    case KeyboardEventType::keyUp:
        if (fnKey) {
            normalized.modifiers = normalized.modifiers.subtracting(HoldModifiers::fn);
        } else {
            normalized.keyCode = event.keyCode;
            normalized.down = false;
        }
        break;
    case KeyboardEventType::flagsChanged:
        normalized.nonFnModifierTransition = !fnKey && isModifierKeyCode(event.keyCode);
        break;
    }
    return normalized;
}

void HoldShortcutObserver::start(const std::vector<HoldTrigger>& triggers, bool requestPermission)
{
    stop();
    enabled_ = true;
    // Unsupported triggers are dropped here, so a list of nothing else ends like an empty one.
    triggers_.clear();
    for (const HoldTrigger& trigger : triggers)
        if (trigger.isSupported())
            triggers_.push_back(trigger);
    fnTriggered_ = false;
    for (const HoldTrigger& trigger : triggers_)
        fnTriggered_ = fnTriggered_ || trigger.modifiers.contains(HoldModifiers::fn);
    health_.fnRequired = false; // until a tap says whether a keyboard has Fn
    recovery_ = {};

    // A record handler is reason enough to observe, even with no trigger configured.
    if (triggers_.empty() && !onRecordEvent_) {
        fail(kNoTriggerIssue);
        return;
    }
    if (source_->permissionGranted()) {
        // Set before installing, because readinessIssue gives no check to perform while permission
        // is false.
        health_.permission = true;
        installTap();
        return;
    }
    if (requestPermission) {
        health_.permission = source_->requestPermission();
        if (health_.permission) {
            installTap();
            return;
        }
    }
    // Refused, or not asked: observation waits for the user; processing
    // stays on.
    health_.permission = false;
    fail(kPermissionNeededIssue);
}

// Ends the run silently: no change is reported. Both handlers stay set, so they serve the next
// start as well.
void HoldShortcutObserver::stop()
{
    enabled_ = false;
    removeTap();
    inputState_ = {};
    reportedHeld_ = false;
    sawConfiguredPress_ = false;
    issue_.reset();
    awaitingModifierRelease_ = false;
    health_ = {};
    lastHoldEvent_.reset();
    recovery_ = {};
}

void HoldShortcutObserver::installTap()
{
    removeTap();
    inputState_.rearm();
    reportedHeld_ = false;
    sawConfiguredPress_ = false;
    health_.observationVerified = false;
    health_.fnVerified = false;

    // The handlers hold the anchor weakly and carry the epoch by value. The epoch must be read
    // after removeTap has advanced it; an earlier value would make receive drop every event of the
    // new tap.
    const std::weak_ptr<Anchor> anchor = anchor_;
    const std::uint64_t epoch = epoch_.value;
    KeyboardTapHandlers handlers;
    handlers.onEvent = [anchor, epoch](const KeyboardEvent& event) {
        if (const std::shared_ptr<Anchor> target = anchor.lock(); target && target->observer)
            target->observer->receive(event, epoch);
    };
    handlers.onDisabled = [anchor, epoch] {
        if (const std::shared_ptr<Anchor> target = anchor.lock(); target && target->observer)
            target->observer->receiveDisabled(epoch);
    };
    tap_ = source_->install(std::move(handlers));
    if (!tap_) {
        // tapEnabled is still false from removeTap, so validate treats a refused tap like a lost
        // one and may try again.
        fail(kTapRefusedIssue);
        return;
    }
    health_.tapEnabled = tap_->enabled();
    health_.fnRequired = fnRequired();

    // Keys already down have an unknown story: nothing latches until they
    // are all released.
    if (tap_->modifierFlags() & kEventFlagHoldModifiers) {
        awaitingModifierRelease_ = true;
        inputState_.blockUntilRelease();
    }
    issue_ = readinessIssue();
    notifyChange(false);
}

void HoldShortcutObserver::removeTap()
{
    // Advanced before the tap is destroyed, so a callback during its teardown is already out of
    // date.
    ++epoch_.value;
    tap_.reset();
    health_.tapEnabled = false;
}

// Drops the current hold and both verifications, so a check has to be passed again after any
// failure. When the result is false the caller must return without touching a member.
bool HoldShortcutObserver::fail(const std::string& issue)
{
    issue_ = issue;
    inputState_.blockUntilRelease();
    reportedHeld_ = false;
    sawConfiguredPress_ = false;
    health_.fnVerified = false;
    health_.observationVerified = false;
    return notifyChange(false);
}

bool HoldShortcutObserver::notifyChange(bool held)
{
    if (!onChange_)
        return true;
    // The handler may replace itself or destroy the observer: call a copy
    // with copied arguments and look at the anchor afterwards.
    const std::shared_ptr<Anchor> guard = anchor_;
    const ChangeHandler handler = onChange_;
    const std::optional<std::string> issue = issue_;
    handler(held, issue);
    // The local guard keeps the anchor alive after the observer is gone, so no member is read
    // here.
    return guard->observer != nullptr;
}

std::optional<std::string> HoldShortcutObserver::readinessIssue() const
{
    if (triggers_.empty() && onRecordEvent_)
        return std::nullopt;
    // Held keys come first: until they are released no check can pass.
    if (awaitingModifierRelease_)
        return kReleaseIssue;
    // One check applies at a time: the Fn check when Fn is required, otherwise a full press and
    // release of a shortcut. Without permission or a working tap nothing is returned, as fail sets
    // those issues itself.
    if (health_.permission && health_.tapEnabled) {
        if (health_.fnRequired && !health_.fnVerified)
            return kFnCheckIssue;
        if (!health_.fnRequired && !health_.observationVerified)
            return kShortcutCheckIssue;
    }
    return std::nullopt;
}

void HoldShortcutObserver::receiveDisabled(std::uint64_t epoch)
{
    if (!enabled_ || epoch != epoch_.value)
        return;
    // Only records and reports the loss; reinstalling is left to validate.
    health_.tapEnabled = false;
    fail(kTapDisabledIssue);
}

void HoldShortcutObserver::receive(const KeyboardEvent& event, std::uint64_t epoch)
{
    if (!enabled_ || epoch != epoch_.value)
        return;
    if (!health_.permission || !health_.tapEnabled)
        return;
    const NormalizedHoldEvent normalized = normalize(event);

    if (onRecordEvent_) {
        const std::shared_ptr<Anchor> guard = anchor_;
        const RecordHandler handler = onRecordEvent_;
        handler(normalized);
        // The recorder may have ended the recording and with it this
        // observer's run.
        if (!guard->observer || !enabled_ || epoch != epoch_.value)
            return;
    }

    // Both are taken before the event is applied, for the comparison below. The IDs matter because
    // moving from one held shortcut to another leaves held true and would otherwise go unreported.
    const bool wasHeld = reportedHeld_;
    const std::set<Uuid> previousIDs = inputState_.activeIDs();
    // Rearming comes before the update, so the event that shows the modifiers released is already
    // judged by the rearmed state.
    if (awaitingModifierRelease_ && normalized.modifiers.empty()) {
        awaitingModifierRelease_ = false;
        inputState_.rearm();
    }
    const bool held = inputState_.update(normalized, event.type, triggers_);

    // Verification needs a press and its release in this order: held going false, true, false
    // verifies on the last step. A failure or a sleep reset in between clears the press, and the
    // cycle starts over.
    if (held && !reportedHeld_) {
        sawConfiguredPress_ = true;
    } else if (!held && reportedHeld_ && sawConfiguredPress_) {
        health_.observationVerified = true;
        sawConfiguredPress_ = false;
    }
    health_.fnDowns = inputState_.fnDowns;
    health_.fnUps = inputState_.fnUps;
    health_.fnVerified = inputState_.fnVerified;
    reportedHeld_ = held;

    std::optional<std::string> issue = readinessIssue();
    if (held == wasHeld && issue == issue_ && inputState_.activeIDs() == previousIDs)
        return;
    const double observedAt = uptime_();
    // Stored before the report so that a handler asking for lastHoldEvent gets this event. It is
    // also replaced when only the issue changed.
    lastHoldEvent_ = ShortcutHoldEvent { held, normalized.physicalFn, observedAt,
        ShortcutEventTime::normalized(event.timestamp, observedAt, scaleNS_) };
    issue_ = std::move(issue);
    notifyChange(held);
}

bool HoldShortcutObserver::fnRequired() const
{
    return fnTriggered_ && tap_ && tap_->hasFnKey();
}

void HoldShortcutObserver::validate()
{
    if (!enabled_)
        return;
    health_.permission = source_->permissionGranted();
    if (tap_)
        health_.tapEnabled = tap_->enabled();
    if (health_.permission && health_.tapEnabled) {
        // A keyboard with Fn came or went: readiness waits for an Fn check
        // only while one is attached.
        if (const bool required = fnRequired(); required != health_.fnRequired) {
            health_.fnRequired = required;
            if (std::optional<std::string> issue = readinessIssue(); issue != issue_) {
                issue_ = std::move(issue);
                if (!notifyChange(reportedHeld_))
                    return;
            }
        }
        // Reads the live modifier state, so the wait can end even if the release brought no event.
        // An Fn key seen down keeps it waiting.
        if (awaitingModifierRelease_ && !inputState_.fnDownObserved
            && (tap_->modifierFlags() & kEventFlagHoldModifiers) == 0) {
            awaitingModifierRelease_ = false;
            inputState_.rearm();
            reportedHeld_ = false;
            issue_ = readinessIssue();
            notifyChange(false);
        }
        return;
    }

    const std::string& issue = health_.permission ? kStoppedIssue : kPermissionLostIssue;
    // Fails only when the issue is new, so repeated calls during one outage do not report it each
    // time.
    if (issue_ != issue && !fail(issue))
        return;
    // Without permission no attempt is used up; the retries remain for when access returns.
    if (!health_.permission)
        return;
    const double now = uptime_();
    // With a first attempt at 100 s the second may come from 102 s, and the third 4 s after the
    // second. A tap that works again does not give attempts back; start and stop do.
    if (recovery_.attempts < kMaxRecoveries && now >= recovery_.nextAttemptAt) {
        // The counters are written before installTap, because its report may run a handler that
        // destroys the observer.
        ++recovery_.attempts;
        recovery_.nextAttemptAt = now + std::pow(2.0, recovery_.attempts);
        ++health_.recoveries;
        installTap();
    }
}

// Keeps the tap but forgets the hold and both verifications, since keys may be released unseen
// during sleep. The wait set here ends in receive, on an event without modifiers, or in validate.
void HoldShortcutObserver::resetForSleep()
{
    inputState_.blockUntilRelease();
    reportedHeld_ = false;
    sawConfiguredPress_ = false;
    health_.fnVerified = false;
    health_.observationVerified = false;
    awaitingModifierRelease_ = true;
    if (enabled_) {
        issue_ = readinessIssue();
        notifyChange(false);
    }
}

} // namespace ov
