// Hold to process: the processing mode, the saved hold shortcuts, the
// shortcut observer and recorder, and the engine's push gate with the energy
// rules' protection flag kept in step with them.
//
// An observer exists only while push to process is requested or a shortcut
// is recorded. Observation fails open: while the observer is not ready
// (`shortcutIssue` set) or a recording runs, the gate stays open and the
// automatic pauses are held off, so a broken keyboard observation never
// silences the user. Every reconfiguration advances `shortcutGeneration`;
// callbacks of a replaced observer carry an older value and change nothing.

#include "AudioService.h"

#include "ShortcutConfiguration.h"
#include "ShortcutSettings.h"
#include "ShortcutValidation.h"

#include <QPointer>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace ov {

namespace {

// After a hold ends (or a fail-open gate closes) the engine still sends its
// 250 ms release tail; 0.3 s covers it with a report period to spare, so the
// automatic pauses never cut the end of a sentence.
constexpr double releaseTailSeconds = 0.3;
constexpr qsizetype longestLabel = 64; // characters

// The user's label: trimmed, then its first 64 characters (grapheme
// clusters, so an emoji is never cut in half). Empty gives no label.
std::optional<std::string> recordedLabel(const std::string& text)
{
    const QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype end = trimmed.size();
    qsizetype count = 0;
    while (characters.toNextBoundary() != -1) {
        if (++count == longestLabel) {
            end = characters.position();
            break;
        }
    }
    return trimmed.left(end).toStdString();
}

} // namespace

void AudioService::setProcessingMode(ProcessingMode mode)
{
    if (mode == processingMode_) {
        return;
    }
    cancelTimerCheck("Check canceled because processing mode changed. Original rules restored.");
    publish(processingMode_, mode, &AudioService::processingModeChanged);
    if (preferences_) {
        ShortcutSettings::saveProcessingMode(*preferences_, mode);
    }
    configureShortcutObservation(false);
    diagnostic("PROCESSING_MODE", std::string(rawValue(mode)), "setProcessingMode(_:)");
}

void AudioService::setHoldTriggers(const std::vector<HoldTrigger>& triggers)
{
    applyHoldTriggers(triggers);
}

bool AudioService::applyHoldTriggers(const std::vector<HoldTrigger>& triggers)
{
    const auto refuse = [this](const std::string& message) {
        publish(shortcutEditError_, std::optional<std::string>(message), &AudioService::shortcutEditErrorChanged);
        return false;
    };
    if (triggers.size() > ShortcutConfiguration::maxTriggers) {
        return refuse("Keep at most 12 activation shortcuts.");
    }
    std::set<Uuid> ids;
    for (const HoldTrigger& trigger : triggers) {
        if (!ids.insert(trigger.id).second) {
            return refuse("Duplicate shortcut identifiers. Remove the duplicate or reset suggested shortcuts.");
        }
    }
    for (const HoldTrigger& trigger : triggers) {
        if (const auto error = ShortcutValidation::inspect(trigger, triggers).error) {
            return refuse(*error);
        }
    }
    publish(shortcutEditError_, std::optional<std::string>{}, &AudioService::shortcutEditErrorChanged);
    publish(holdTriggers_, triggers, &AudioService::holdTriggersChanged);
    if (preferences_) {
        // A label that cannot be encoded saves nothing; the list still
        // applies for this run.
        ShortcutSettings::saveHoldTriggers(*preferences_, holdTriggers_);
    }
    configureShortcutObservation(false);
    return true;
}

void AudioService::beginShortcutRecording(const std::optional<Uuid>& editing, bool requestPermission)
{
    publish(shortcutEditError_, std::optional<std::string>{}, &AudioService::shortcutEditErrorChanged);
    publish(recordingShortcut_, true, &AudioService::recordingShortcutChanged);
    std::optional<HoldTrigger> replacing;
    if (editing) {
        const auto it = std::find_if(holdTriggers_.begin(), holdTriggers_.end(),
                                     [&editing](const HoldTrigger& trigger) { return trigger.id == *editing; });
        if (it != holdTriggers_.end()) {
            replacing = *it;
        }
    }
    publish(shortcutRecording_, ShortcutRecordingState::started(replacing), &AudioService::shortcutRecordingChanged);
    if (!recorderFocusObserver_ && observeFocusLoss_) {
        const QPointer<AudioService> self(this);
        recorderFocusObserver_ = observeFocusLoss_([self] {
            if (self) {
                self->noteApplicationResignedActive();
            }
        });
    }
    configureShortcutObservation(requestPermission);
}

void AudioService::saveRecordedShortcut(const std::string& label)
{
    if (!recordingShortcut_ || !shortcutRecording_.draft || shortcutRecording_.active) {
        return;
    }
    HoldTrigger trigger = *shortcutRecording_.draft;
    trigger.label = recordedLabel(label);
    if (const auto error = ShortcutValidation::inspect(trigger, holdTriggers_).error) {
        publish(shortcutEditError_, error, &AudioService::shortcutEditErrorChanged);
        return;
    }
    std::vector<HoldTrigger> list = holdTriggers_;
    const auto same = std::find_if(list.begin(), list.end(),
                                   [&trigger](const HoldTrigger& saved) { return saved.id == trigger.id; });
    if (same != list.end()) {
        *same = trigger;
    } else {
        list.push_back(trigger);
    }
    publish(recordingShortcut_, false, &AudioService::recordingShortcutChanged);
    ShortcutRecordingState saved;
    saved.message = "Shortcut saved.";
    publish(shortcutRecording_, saved, &AudioService::shortcutRecordingChanged);
    endRecorderFocusObservation();
    if (!applyHoldTriggers(list)) {
        // A refused list (a thirteenth shortcut) keeps the saved one; the
        // recorder's observer must still make way for the normal one, and
        // the recorder must not claim a save that did not happen: the
        // refusal is the one message shown.
        publish(shortcutRecording_, ShortcutRecordingState {}, &AudioService::shortcutRecordingChanged);
        configureShortcutObservation(false);
    }
}

void AudioService::cancelShortcutRecording()
{
    endShortcutRecording("Recording canceled. No binding changed.");
}

void AudioService::noteApplicationResignedActive()
{
    endShortcutRecording("Recording canceled when Orvane lost focus. No binding changed.");
}

void AudioService::rearmShortcutObservation()
{
    configureShortcutObservation(true);
}

void AudioService::endShortcutRecording(const std::string& message)
{
    if (!recordingShortcut_) {
        return;
    }
    publish(recordingShortcut_, false, &AudioService::recordingShortcutChanged);
    publish(shortcutEditError_, std::optional<std::string>{}, &AudioService::shortcutEditErrorChanged);
    ShortcutRecordingState ended;
    ended.message = message;
    publish(shortcutRecording_, ended, &AudioService::shortcutRecordingChanged);
    endRecorderFocusObservation();
    configureShortcutObservation(false);
}

void AudioService::endRecorderFocusObservation()
{
    recorderFocusObserver_.reset();
}

void AudioService::configureShortcutObservation(bool requestPermission)
{
    publish(shortcutHealth_, ShortcutObserverHealth{}, &AudioService::shortcutHealthChanged);
    const int generation = ++shortcutGeneration_;
    if (auto observer = std::move(shortcutObserver_)) {
        observer->stop();
    }
    publish(shortcutHeld_, false, &AudioService::shortcutHeldChanged);
    publish(activeShortcutIDs_, std::set<Uuid>{}, &AudioService::activeShortcutIDsChanged);
    publish(shortcutIssue_, std::optional<std::string>{}, &AudioService::shortcutIssueChanged);
    shortcutTailUntil_ = lastGateHeld_ || lastGateFailOpen_ ? uptime_() + releaseTailSeconds : distantPast;

    const bool needed = (processingMode_ == ProcessingMode::pushToProcess && requested_) || recordingShortcut_;
    // A factory that makes nothing (the layout preview without keyboards)
    // leaves observation off.
    std::unique_ptr<HoldShortcutObserving> observer;
    if (needed && makeShortcutObserver_) {
        observer = makeShortcutObserver_();
    }
    if (!observer) {
        updateProcessingGate();
        return;
    }
    const QPointer<AudioService> self(this);
    observer->setOnChange([self, generation](bool held, const std::optional<std::string>& issue) {
        if (self) {
            self->handleShortcutChange(generation, held, issue);
        }
    });
    if (recordingShortcut_) {
        observer->setOnRecordEvent([self, generation](const NormalizedHoldEvent& event) {
            if (self) {
                self->handleRecordEvent(generation, event);
            }
        });
    }
    shortcutObserver_ = std::move(observer);
    // A recording watches every key, so it starts with no triggers. Input
    // Monitoring is asked for only by the explicit buttons and a recording.
    shortcutObserver_->start(recordingShortcut_ ? std::vector<HoldTrigger>{} : holdTriggers_, requestPermission);
    if (generation != shortcutGeneration_ || !shortcutObserver_) {
        return; // the start's own report replaced the observer
    }
    publish(shortcutHealth_, shortcutObserver_->health(), &AudioService::shortcutHealthChanged);
    updateProcessingGate();
}

void AudioService::handleShortcutChange(int generation, bool held, const std::optional<std::string>& issue)
{
    if (generation != shortcutGeneration_ || !shortcutObserver_) {
        return;
    }
    publish(shortcutHealth_, shortcutObserver_->health(), &AudioService::shortcutHealthChanged);
    if (recordingShortcut_) {
        publish(shortcutIssue_, issue, &AudioService::shortcutIssueChanged);
        updateProcessingGate();
        return;
    }
    if (!requested_ || processingMode_ != ProcessingMode::pushToProcess) {
        return;
    }
    publish(activeShortcutIDs_, shortcutObserver_->activeIDs(), &AudioService::activeShortcutIDsChanged);
    const bool holdEnded = shortcutHeld_ && !held;
    const bool issueCleared = shortcutIssue_ && !issue && !held;
    if (holdEnded || issueCleared) {
        shortcutTailUntil_ = uptime_() + releaseTailSeconds;
    }
    publish(shortcutHealth_, shortcutObserver_->health(), &AudioService::shortcutHealthChanged);
    if (held != shortcutHeld_) {
        // Posted before the gate change, so the engine times this onset.
        if (const auto event = shortcutObserver_->lastHoldEvent()) {
            worker_->noteHoldEvent(*event);
        }
    }
    publish(shortcutHeld_, held, &AudioService::shortcutHeldChanged);
    publish(shortcutIssue_, issue, &AudioService::shortcutIssueChanged);
    updateProcessingGate();
}

void AudioService::handleRecordEvent(int generation, const NormalizedHoldEvent& event)
{
    if (!recordingShortcut_ || generation != shortcutGeneration_) {
        return;
    }
    ShortcutRecordingState next = shortcutRecording_;
    next.observe(event);
    publish(shortcutRecording_, next, &AudioService::shortcutRecordingChanged);
    // Still recording, or a draft waits for Save, or the refusal is shown.
    if (next.active || next.draft || next.error) {
        return;
    }
    // Escape: the recorder's own message stays.
    endShortcutRecording(next.message);
}

void AudioService::updateProcessingGate()
{
    const bool held = requested_ && shortcutHeld_;
    const bool failOpen = shortcutIssue_.has_value() || recordingShortcut_;
    if (!lastGateMode_ || *lastGateMode_ != processingMode_ || lastGateHeld_ != held || lastGateFailOpen_ != failOpen) {
        ++gateToken_;
        gateAcknowledged_ = false;
        worker_->setProcessingGate(processingMode_, held, failOpen, gateToken_);
        worker_->setProcessingMode(processingMode_, held, failOpen);
        lastGateMode_ = processingMode_;
        lastGateHeld_ = held;
        lastGateFailOpen_ = failOpen;
    }
    // A guided check needs the rules; otherwise anything that keeps
    // processing on holds the automatic pauses off.
    bool protect = false;
    if (!energy_->savedCheckPolicy()) {
        protect = processingMode_ == ProcessingMode::alwaysOn || shortcutHeld_ || uptime_() < shortcutTailUntil_ ||
                  telemetry_->value().pushTail || shortcutIssue_.has_value() || recordingShortcut_;
    }
    energy_->setAutomaticPauseProtected(protect);
    if (lastPauseProtection_ != protect) {
        worker_->setAutomaticPauseProtected(protect);
        lastPauseProtection_ = protect;
    }
    refreshProcessingPresentation();
}

} // namespace ov
