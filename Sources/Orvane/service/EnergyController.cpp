/*
 * Applies the user's energy rules to audio processing: each call reads the clock once or passes it
 * on, changes the policy, then publishes what changed as signals. Actions the policy answers with
 * go to the registered handler, which does the actual pausing or resuming and reports back through
 * the note operations and the quiet pause answer. Rule changes are clamped, shared with the policy
 * and saved. While a guided timer check runs, ticks and pause answers take the check's own path,
 * and edits to rules and timers are ignored.
 */
#include "EnergyController.h"

#include "AudioEventRecording.h"
#include "DefaultsWriteError.h"
#include "EnergyTime.h"
#include "NumberFormat.h"
#include "UserDefaults.h"

#include <algorithm>
#include <utility>

namespace ov {

namespace {

// The trace takes its attributes as strings, so flags are written out as words.
const char* text(bool value)
{
    return value ? "true" : "false";
}

// Two digits with a leading zero, for minutes and seconds under an hour.
std::string twoDigits(int value)
{
    std::string text = decimal(value);
    if (value >= 0 && value < 10)
        text.insert(text.begin(), '0');
    return text;
}

// Assigns `value` when it differs and says whether it did.
template <typename T> bool assign(T& member, const T& value)
{
    // For the optional members an empty value differs from any held one, so a timer that appears
    // or vanishes counts as a change too.
    if (member == value) {
        return false;
    }
    member = value;
    return true;
}

} // namespace

// Nothing is signalled from here; the first publish brings the shown values in line with the
// policy. A null store is allowed and gives the defaults. The store is used again at each save and
// the recorder at each event, so both must outlive the controller.
EnergyController::EnergyController(
    UserDefaults* preferences, AudioEventRecording& events, Clock clock, IdleSource idle, QObject* parent)
    : QObject(parent)
    , preferences_(preferences)
    , events_(events)
    , clock_(std::move(clock))
    , idle_(std::move(idle))
{
    EnergySettings loaded;
    if (preferences_ != nullptr) {
        if (const auto bytes = preferences_->data(settingsKey)) {
            // An unreadable document keeps every default; it is rewritten
            // only when the user next changes a rule.
            loaded = EnergySettings::decode(*bytes).value_or(EnergySettings {});
        }
        // The rules that act on their own stay off until the user has
        // switched one on explicitly; the numbers load as saved.
        if (!preferences_->boolean(explicitOptInKey).value_or(false)) {
            loaded.awayEnabled = false;
            loaded.pauseOnLock = false;
            loaded.pauseOnSleep = false;
            loaded.resumeAfterUnlock = false;
            loaded.resumeAfterWake = false;
        }
    }
    // Saved numbers outside their ranges are pulled in before anything uses them. The policy works
    // on its own copy of the settings, so whoever changes one must change the other.
    settings_ = loaded.clamped();
    policy_.settings = settings_;
}

EnergyController::~EnergyController() = default;

void EnergyController::tick(bool capturing)
{
    // A running guided check ticks its test policy on its own path; this is
    // the path of the user's rules.
    const double now = clock_();
    if (checkRunning()) {
        tickTimerCheck(capturing, now);
        return;
    }
    // Idle time is asked for only when the away rule could use it. The keep value is the one last
    // published, so the tick at which a keep span runs out still passes no idle time.
    std::optional<double> idle;
    if (settings_.awayEnabled && policy_.intent && !keepRemaining_ && idle_) {
        idle = idle_();
    }
    const auto action = policy_.tick(now, idle, capturing);
    // Publishing comes before the action goes out, so the handler already reads the state that led
    // to it.
    publish(now);
    hand(action);
}

void EnergyController::setLocked(bool locked)
{
    const double now = clock_();
    if (checkRunning() && checkFlow_.phase == TimerCheckFlow::Phase::committing) {
        // The engine may be pausing right now: the lock is kept for the
        // user's policy, and the engine's answer finishes the cancel.
        savedCheckPolicy_->setLocked(locked, now);
        cancelCheck("Check canceled. Test timing cleared; original settings restored.", now);
        publish(now);
        return;
    }
    // A lock ends a running guided check before it reaches the user's
    // policy; an unlock during a check reaches the test policy only.
    if (locked) {
        interruptCheck("Check ended because the screen locked. Original rules restored.", now);
    }
    handAndRepublish(policy_.setLocked(locked, now), now);
}

void EnergyController::setSleeping(bool sleeping)
{
    // Sleep ends a running guided check before it reaches the user's policy.
    const double now = clock_();
    if (sleeping) {
        interruptCheck("Check ended for system sleep. Original rules restored.", now);
    }
    handAndRepublish(policy_.setSleeping(sleeping, now), now);
}

void EnergyController::completeQuietPause(bool accepted)
{
    // During a guided check the answer belongs to the check's final step.
    const double now = clock_();
    if (checkRunning()) {
        completeCheckPause(accepted, now);
        return;
    }
    // The answer can lead the policy to a further action, which goes out the same way as one from
    // a tick.
    const auto action = policy_.completeQuietPause(accepted);
    publish(now);
    hand(action);
}

void EnergyController::receiveSpeech(bool detected)
{
    // Nothing is published here; an effect on the shown values appears with the next publish,
    // normally at the next tick.
    policy_.receiveSpeech(clock_(), detected);
}

// Changes the rules through a callback that works on a copy, so readers never see a half-made or
// out-of-range edit. The edit is dropped without notice during a guided check or while a quiet
// pause awaits its answer.
void EnergyController::configure(const std::function<void(EnergySettings&)>& edit)
{
    if (checkRunning() || quietPausePending()) {
        return;
    }
    EnergySettings edited = settings_;
    edit(edited);
    // Clamping comes before the comparison: a number pushed past its limit when it already stands
    // at that limit is no change, and causes no signal and no save.
    edited = edited.clamped();
    if (edited == settings_) {
        return;
    }
    const double now = clock_();
    // Compared with the old settings, so this must run before they are replaced. Only a pause rule
    // going from off to on counts as opting in; a changed number does not.
    const bool optedIn = (edited.awayEnabled && !settings_.awayEnabled)
        || (edited.pauseOnLock && !settings_.pauseOnLock) || (edited.pauseOnSleep && !settings_.pauseOnSleep);
    if (optedIn) {
        saveFlag(explicitOptInKey, true);
    }
    settings_ = edited;
    policy_.settings = edited;
    // A resume that was waiting, and quiet gathered so far, belong to the old rules and must not
    // trigger anything under the new ones.
    policy_.pendingAutoResume = false;
    policy_.restartQuietEvidence(now);
    // Observers of this signal read the new rules, but the other shown values, such as whether
    // resuming is blocked, follow only with the publish below.
    emit settingsChanged(settings_);
    traceRule("ENERGY_RULES_CHANGED");
    save(settingsKey, settings_.encoded());
    publish(now);
}

void EnergyController::startSleepTimer(int minutes)
{
    if (checkRunning()) {
        return;
    }
    const double now = clock_();
    // The clamped minutes become seconds for the policy: 30 minutes arm a timer of 1800 seconds.
    const int held = EnergySettings::customTimerMinutesRange.clamp(minutes);
    policy_.armTimer(60.0 * held, now, SleepTimerMode::afterQuiet);
    traceRule("TIMER_ARM_REQUEST");
    publish(now);
}

void EnergyController::extendSleepTimer()
{
    if (checkRunning()) {
        return;
    }
    const double now = clock_();
    // With the clock at 1000, a deadline of 1500 is extended from 1500, and one of 900 from 1000.
    // Without an armed timer nothing is extended.
    if (!quietPausePending() && policy_.timerDeadline) {
        // An overdue timer counts from now; presses stop at a day from now.
        policy_.timerDeadline
            = std::min(std::max(*policy_.timerDeadline, now) + extensionSeconds, now + longestTimerSeconds);
    }
    publish(now);
}

void EnergyController::clearSleepTimer()
{
    if (checkRunning()) {
        return;
    }
    const double now = clock_();
    if (!quietPausePending()) {
        policy_.timerDeadline.reset();
        policy_.timerMode = SleepTimerMode::afterQuiet;
    }
    // The request is traced even when a pending quiet pause kept the timer in place; the event's
    // timer fields then show it still armed.
    traceRule("TIMER_CANCEL_REQUEST");
    publish(now);
}

void EnergyController::keepProcessing(double seconds)
{
    if (checkRunning()) {
        return;
    }
    const double now = clock_();
    if (!quietPausePending() && policy_.intent) {
        // A new span replaces the old one instead of adding to it: 600 seconds asked for at 1000
        // end at 1600, and asked for again at 1100 they end at 1700.
        policy_.keepDeadline = now + seconds;
        policy_.candidateSince.reset();
    }
    publish(now);
}

void EnergyController::endKeepProcessing()
{
    if (checkRunning()) {
        return;
    }
    const double now = clock_();
    if (!quietPausePending()) {
        policy_.keepDeadline.reset();
        // Quiet heard during the keep span must not count towards a pause right after it, so the
        // evidence starts afresh.
        policy_.restartQuietEvidence(now);
    }
    publish(now);
}

// Records that processing was started; it starts nothing itself. The pause reason and leftovers of
// an earlier pause go, while an armed sleep timer and a keep span stay.
void EnergyController::noteStart()
{
    const double now = clock_();
    policy_.reason.reset();
    policy_.intent = true;
    policy_.pendingQuietPause.reset();
    policy_.pendingAutoResume = false;
    policy_.restartQuietEvidence(now);
    publish(now);
}

// A stop by hand also ends the sleep timer and the keep span, and drops a waiting resume so that a
// later unlock or wake does not undo the user's choice.
void EnergyController::noteManualStop()
{
    const double now = clock_();
    policy_.reason = EnergyPauseReason::manual;
    policy_.intent = false;
    policy_.timerDeadline.reset();
    policy_.keepDeadline.reset();
    policy_.pendingQuietPause.reset();
    policy_.pendingAutoResume = false;
    policy_.candidateSince.reset();
    publish(now);
}

// Unlike a stop by hand, this leaves the pause reason, the sleep timer and the keep span as they
// are.
void EnergyController::noteCaptureUnavailable()
{
    const double now = clock_();
    policy_.intent = false;
    policy_.pendingQuietPause.reset();
    policy_.pendingAutoResume = false;
    policy_.candidateSince.reset();
    publish(now);
}

void EnergyController::restartQuietEvidence()
{
    policy_.restartQuietEvidence(clock_());
}

// Asks at the current time, so the answer can be newer than the value last signalled.
bool EnergyController::resumeBlocked() const
{
    return resumeBlockedAt(clock_());
}

// Sleep blocks in every case. A lock blocks only while the policy's lock rule is on and no keep
// span is active.
bool EnergyController::resumeBlockedAt(double now) const
{
    if (policy_.sleeping) {
        return true;
    }
    return policy_.locked && policy_.settings.pauseOnLock && !policy_.keepProcessingActive(now);
}

// Joins the active pause rules, for example "Quiet pause on lock · Stay paused after system
// sleep". It reads the user's settings, not the policy's copy.
std::string EnergyController::automationSummary() const
{
    std::string summary;
    const auto add = [&summary](const std::string& rule) { summary += summary.empty() ? rule : " · " + rule; };
    if (settings_.awayEnabled) {
        add("Away after " + decimal(settings_.awayMinutes) + " min of inactivity and quiet");
    }
    if (settings_.pauseOnLock) {
        add("Quiet pause on lock");
    }
    if (settings_.pauseOnSleep) {
        add("Stay paused after system sleep");
    }
    return summary.empty() ? "Continuous until Stop · automation off" : summary;
}

// Uses the published reason, so the text matches the last reason signal and not a policy change
// still to be published.
std::string EnergyController::detail() const
{
    if (!reason_) {
        return "Automation is optional. Your sound and audio devices stay the same.";
    }
    switch (*reason_) {
    case EnergyPauseReason::manual:
        return "Microphone and processing are off. Resume when you’re ready.";
    case EnergyPauseReason::timer:
        return "Sleep timer finished. Microphone and processing are off until you resume.";
    case EnergyPauseReason::away:
        return "No activity or detected speech. Microphone and processing are off until you resume.";
    case EnergyPauseReason::lock:
        return "Paused for screen lock or an inactive login session.";
    case EnergyPauseReason::sleep:
        return "Paused for system sleep.";
    }
    // Reached only by a reason without a case above.
    return {};
}

// Hours appear only when needed and the leading part is not padded: 3725 gives "1:02:05", 65 gives
// "1:05", and a negative count gives "0:00".
std::string EnergyController::remainingLabel(int seconds)
{
    const int total = std::max(seconds, 0);
    const int hours = total / 3600;
    const int minutes = total % 3600 / 60;
    const int rest = total % 60;
    if (hours > 0) {
        return decimal(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(rest);
    }
    return decimal(minutes) + ":" + twoDigits(rest);
}

// Copies the policy's state into the shown values and signals those that differ. Every operation
// that changes a deadline, the reason or the intent must end here, or observers keep the old
// values.
void EnergyController::publish(double now)
{
    const auto& deadline = policy_.timerDeadline;
    const auto& keep = policy_.keepDeadline;
    // Whole seconds keep the signals down to changes a countdown can show, however often the tick
    // runs.
    const std::optional<int> timerLeft
        = deadline ? std::optional<int>(EnergyTime::wholeSecondsLeft(*deadline - now)) : std::nullopt;
    const std::optional<int> keepLeft
        = keep ? std::optional<int>(EnergyTime::wholeSecondsLeft(*keep - now)) : std::nullopt;

    // Assign everything first, so that an observer of one signal reads the
    // other values of the same moment.
    const bool reasonMoved = assign(reason_, policy_.reason);
    const bool dueMoved = assign(timerDue_, deadline.has_value() && EnergyTime::atLeast(now, *deadline));
    const bool modeMoved = assign(timerMode_, policy_.timerMode);
    const bool timerMoved = assign(timerRemaining_, timerLeft);
    const bool keepMoved = assign(keepRemaining_, keepLeft);
    const bool checkMoved = assign(timerCheck_, checkFlow_);
    const bool helpMoved = assign(timerCheckHelp_, checkHelp_);
    const bool blockedMoved = assign(resumeBlocked_, resumeBlockedAt(now));

    // Each signal sends the member itself, so if a slot leads to another publish, the signals
    // still to come carry the newer values.
    if (reasonMoved) {
        emit reasonChanged(reason_);
    }
    if (dueMoved) {
        emit timerDueChanged(timerDue_);
    }
    if (modeMoved) {
        emit timerModeChanged(timerMode_);
    }
    if (timerMoved) {
        emit timerRemainingChanged(timerRemaining_);
    }
    if (keepMoved) {
        emit keepRemainingChanged(keepRemaining_);
    }
    if (checkMoved) {
        emit timerCheckChanged(timerCheck_);
    }
    if (helpMoved) {
        emit timerCheckHelpChanged(timerCheckHelp_);
    }
    if (blockedMoved) {
        emit resumeBlockedChanged(resumeBlocked_);
    }
}

void EnergyController::hand(const std::optional<EnergyPolicy::Action>& action)
{
    // Without a handler the action is dropped, not kept for later.
    if (action && onAction_) {
        onAction_(*action);
    }
}

void EnergyController::handAndRepublish(const std::optional<EnergyPolicy::Action>& action, double now)
{
    publish(now);
    hand(action);
    // The handler may have started or stopped processing through the
    // bookkeeping operations; show their effect at the same moment.
    publish(now);
}

// Reads the rules and the timer as they stand, so call it after the change it reports.
void EnergyController::traceRule(const std::string& event)
{
    events_.record(event,
        {
            { "source", "EnergyController" },
            { "intent", text(policy_.intent) },
            { "awayEnabled", text(settings_.awayEnabled) },
            { "lockPauseEnabled", text(settings_.pauseOnLock) },
            { "sleepPauseEnabled", text(settings_.pauseOnSleep) },
            { "timerArmed", text(policy_.timerDeadline.has_value()) },
            { "timerDeadline", policy_.timerDeadline ? describe(*policy_.timerDeadline) : "none" },
        });
}

void EnergyController::save(const char* key, Data value)
{
    // Without a store the rules hold for this run only.
    if (preferences_ == nullptr) {
        return;
    }
    preferences_->setData(key, std::move(value));
    reportSaveFailure(key);
}

void EnergyController::saveFlag(const char* key, bool value)
{
    if (preferences_ == nullptr) {
        return;
    }
    preferences_->setBool(key, value);
    reportSaveFailure(key);
}

// Must directly follow the write, because the next write replaces the remembered result. The
// callers have already ruled out a null store, which is dereferenced here.
void EnergyController::reportSaveFailure(const char* key)
{
    // The value stays in the store's memory for this run; without the event
    // the user's rules would silently be gone after the next launch.
    if (const auto error = defaultsWriteError(*preferences_)) {
        events_.record("ENERGY_SETTINGS_SAVE_FAILED",
            {
                { "source", "EnergyController" },
                { "key", key },
                { "error", *error },
            });
    }
}

} // namespace ov
