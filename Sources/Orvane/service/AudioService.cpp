/*
 * Builds the audio service from its injected parts and the saved preferences, then turns later
 * settings changes into published members, worker updates and stored keys. Start-up order matters:
 * the devices are enumerated once, the input, output, monitor and microphone order are chosen
 * against that list, and the energy and worker callbacks are connected only afterwards.
 * Preferences may be null, in which case defaults apply and the service stores nothing. The
 * setters for the running state publish their member first and then recompute the processing
 * presentation, which depends on several of them together. Event records read the same members at
 * the moment of the call, so a record made after a publish shows the new state.
 */
#include "AudioService.h"

#include "AudioEventRecording.h"
#include "Clocks.h"
#include "LineWriter.h"
#include "MainQueue.h"
#include "MeterMailbox.h"
#include "MonitoringPolicy.h"
#include "NumberFormat.h"
#include "ShortcutConfiguration.h"
#include "ShownText.h"
#include "UserDefaults.h"

#include <QChar>
#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cassert>
#include <utility>

namespace ov {

namespace {

// Event fields and console lines carry text, so flags are spelled as words. The literals have
// static lifetime, so the returned pointer stays valid.
const char* text(bool value)
{
    return value ? "true" : "false";
}

// Compared byte by byte with a saved device UID, without case folding or Unicode normalization, so
// the non-ASCII letter must have the same encoding here as in the stored value.
constexpr const char* rodePrefix = "AppleUSBAudioEngine:RØDE:";

bool startsWith(const std::string& text, std::string_view prefix)
{
    // A text shorter than the prefix is no error: compare clamps the length, and the shorter piece
    // then simply differs. An empty prefix matches every text.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// --- AudioTelemetry -----------------------------------------------------

AudioTelemetry::AudioTelemetry(std::shared_ptr<MeterMailbox> meters, QObject* parent)
    : QObject(parent)
    , meters_(std::move(meters))
{
}

// An unchanged snapshot emits nothing, so repeated equal reports cost the listeners no work. The
// value is stored before the signal, so a slot that reads it back sees the new one.
void AudioTelemetry::setValue(const WorkerSnapshot& value)
{
    if (value_ == value) {
        return;
    }
    value_ = value;
    emit valueChanged(value_);
}

// --- Construction -------------------------------------------------------

AudioService::AudioService(Parameters parameters, QObject* parent)
    : QObject(parent)
    , makeShortcutObserver_(std::move(parameters.makeShortcutObserver))
    , inspectGain_(std::move(parameters.inspectGain))
    , reduceGain_(std::move(parameters.reduceGain))
    , selectionMode_(parameters.selectionMode)
    , pollsDevices_(parameters.pollDevices)
    , uptime_(parameters.uptime ? std::move(parameters.uptime) : Clock(uptimeSeconds))
    , worker_(std::move(parameters.worker))
    , enumerate_(std::move(parameters.enumerate))
    , permission_(std::move(parameters.permission))
    , preferences_(parameters.preferences)
    , now_(parameters.now ? std::move(parameters.now) : Clock(wallSeconds))
    , events_(parameters.events)
    , mainQueue_(parameters.mainQueue)
    , defaultInputDevice_(std::move(parameters.defaultInputDevice))
    , makeTimer_(parameters.makeTimer ? std::move(parameters.makeTimer) : ServiceTimerFactory(makeQtServiceTimer))
    , observeFocusLoss_(std::move(parameters.observeFocusLoss))
    , diagnostics_(std::move(parameters.diagnostics))
    , printLine_(std::move(parameters.printLine))
    , hostSeconds_(parameters.hostSeconds ? std::move(parameters.hostSeconds) : Clock(uptimeSeconds))
{
    // These three are used without null checks from here on. The assert is absent from builds with
    // NDEBUG, so supplying them is the caller's duty.
    assert(worker_ && events_ && mainQueue_);
    applyPlatformDefaults(parameters);
    // The first write below (the appearance) moves a settings file that did
    // not load aside; the user learns where it went from the event log.
    if (auto* file = dynamic_cast<FileUserDefaults*>(preferences_)) {
        // The handler captures the event log's pointer and not the service, so it needs no
        // lifetime guard for the service itself. The log must stay alive until the destructor
        // clears the handler.
        file->setKeptHandler([events = events_](const FileUserDefaults::KeptFile& kept) {
            events->record("SETTINGS_FILE_KEPT",
                           {{"source", "UserDefaults"}, {"file", kept.file.string()}, {"reason", kept.reason}});
        });
    }

    // Step 2: the manual override exists only in priority mode.
    if (selectionMode_ == CaptureSelectionMode::priority && preferences_) {
        manualInputOverrideUID_ = preferences_->string("manualInputOverrideUID").value_or("");
    }

    // Step 3: one mailbox shared by the engine and the meter views.
    std::shared_ptr<MeterMailbox> meters = worker_->meterMailbox();
    // A worker without a mailbox still leaves the telemetry with a valid one, so its readers need
    // no null case.
    if (!meters) {
        meters = std::make_shared<MeterMailbox>();
    }
    telemetry_ = std::make_unique<AudioTelemetry>(std::move(meters));

    // Step 4.
    const Clock energyClock = parameters.energyClock ? parameters.energyClock : Clock(continuousSeconds);
    // The controller and the telemetry must both exist before the first diagnostic record, because
    // contextFields dereferences them without a check.
    energy_ = std::make_unique<EnergyController>(preferences_, *events_, energyClock,
                                                 parameters.idleSeconds.value_or(EnergyController::IdleSource{}));

    // Steps 5 and 6.
    if (preferences_ && preferences_->string("processingMode") == std::optional<std::string>("pushToProcess")) {
        // Only this exact text selects push-to-process. A missing key or another value leaves the
        // member's initial mode in place.
        processingMode_ = ProcessingMode::pushToProcess;
    }
    const auto restored =
        ShortcutConfiguration::restore(preferences_ ? preferences_->data("holdTriggers") : std::nullopt);
    holdTriggers_ = restored.triggers;
    shortcutEditError_ = restored.issue;

    // Step 8.
    devices_ = enumerate_();
    // Both members come from one enumeration, so the choices below, the first microphone order and
    // the policy's first observation work from the same set of devices.
    inventory_ = ClassifiedAudioInventory(devices_);

    // Step 9: the saved input, else the system's default input when it is a
    // usable microphone, else the first usable microphone.
    if (const auto saved = preferences_ ? preferences_->string("selectedInputUID") : std::nullopt) {
        // The saved UID is taken without looking for it in the device list, so a microphone that
        // is unplugged at launch stays the selected input instead of being replaced by a default.
        inputUID_ = *saved;
    } else {
        std::optional<std::string> chosen;
        for (const AudioDevice& device : devices_) {
            // Read again for every candidate, like the property it stands for.
            const auto defaultID = defaultInputDevice_();
            // Being the system default is not enough. If the default ID is 42 and device 42 is not
            // a usable microphone, the loop ends without a choice and the first entry of inputs()
            // is taken.
            if (defaultID && device.id == *defaultID && device.isUsableMicrophone()) {
                chosen = device.uid;
                break;
            }
        }
        if (!chosen) {
            const DeviceList candidates = inputs();
            if (!candidates.empty()) {
                chosen = candidates.front().uid;
            }
        }
        // With no usable microphone at all the input UID is empty, so later code must accept an
        // empty selection.
        inputUID_ = chosen.value_or("");
    }

    // Step 10: a stored empty output stays empty (meters only).
    if (const auto saved = preferences_ ? preferences_->string("selectedOutputUID") : std::nullopt) {
        outputUID_ = *saved;
    } else {
        for (const AudioDevice& device : devices_) {
            // Only the built-in loopback device is picked unasked, and only if it can route. When
            // it is absent, the output UID is left as it was and no other device takes its place.
            if (device.uid == builtInLoopbackUID && device.canRoute()) {
                outputUID_ = device.uid;
                break;
            }
        }
    }

    // Step 11.
    if (const auto saved = preferences_ ? preferences_->string("monitorUID") : std::nullopt) {
        monitorUID_ = *saved;
    } else {
        for (const AudioDevice& device : devices_) {
            // The first device classified as headphones wins, in enumeration order. Devices of
            // other classes are not chosen by default, whatever their position.
            if (MonitoringPolicy::classify(device) == MonitorEligibility::headphones) {
                monitorUID_ = device.uid;
                break;
            }
        }
    }

    // Steps 12 and 13: the saved name is loaded as it was stored.
    if (preferences_) {
        monitoringLevelAcknowledged_ = preferences_->boolean("monitoringUnityNoticeAccepted").value_or(false);
        processedName_ = preferences_->string("processedName").value_or("Orvane");
    }

    // Step 14: the setter writes the value back at once.
    setAppearance(preferences_ ? preferences_->string("appearance").value_or("system") : "system");

    // Steps 15 and 16. Both switches are read before the first run writes
    // both keys back, or the saved leveling switch would be overwritten with
    // its default before it is read.
    const bool savedLeveling = preferences_ ? preferences_->boolean("automaticLeveling").value_or(true) : true;
    noiseReduction_ = preferences_ ? preferences_->boolean("noiseReduction").value_or(true) : true;
    updateProcessing();
    // Assigned directly, not through the setter, so no change is published here. If leveling was
    // saved as false, the first run has just stored the member's initial value under that key, and
    // the second run puts false back and sends the final pair to the worker.
    automaticLeveling_ = savedLeveling;
    updateProcessing();

    // Step 17: Smart Switching settings are loaded, never written back.
    SmartMicSettings smart;
    smart.enabled = preferences_ ? preferences_->boolean("smartEnabled").value_or(false) : false;
    const auto storedPreferred = preferences_ ? preferences_->string("smartPreferredUID") : std::nullopt;
    // Falls back to the selected input, so this must come after the input has been chosen.
    smart.preferredUID = storedPreferred.value_or(inputUID_);
    if (const auto storedFallback = preferences_ ? preferences_->string("smartFallbackUID") : std::nullopt) {
        smart.fallbackUID = *storedFallback;
    } else {
        for (const AudioDevice& device : devices_) {
            // The selected input is excluded, so the default fallback is a different microphone.
            // If the only built-in microphone is already the input, no fallback is set here.
            if (device.isUsableMicrophone() && device.transport == AudioTransport::builtIn && device.uid != inputUID_) {
                smart.fallbackUID = device.uid;
                break;
            }
        }
    }
    smart.returnAutomatically = preferences_ ? preferences_->boolean("smartReturn").value_or(true) : true;
    smart_ = smart;

    // Steps 18 and 19.
    loadMicrophoneOrder(parameters.priorityProfile);
    if (preferences_) {
        names_ = preferences_->stringMap("microphoneNames").value_or(std::map<std::string, std::string>{});
    }
    rememberNames();

    // Step 20.
    policy_.observe(devices_, uptime_());
    updateSwitchingStatus();

    // Step 21.
    worker_->setProcessing(noiseReduction_, automaticLeveling_);

    // Steps 22 to 24: every callback holds the service weakly.
    const QPointer<AudioService> self(this);
    // Connected only once the settings, the microphone order and the worker's switches are in
    // place, so an energy action cannot reach a partly built service through this path.
    energy_->setOnAction([self](const EnergyPolicy::Action& action) {
        if (self) {
            self->handleEnergyAction(action);
        }
    });
    diagnostic("SERVICE_CREATED",
               "capture awaits explicit Start or fresh-launch opt-in; saved automation rules loaded explicitly",
               std::string(initTrigger));
    worker_->setGateReport([self](int session, std::uint64_t token, bool confirmed) {
        if (self) {
            self->handleGateReport(session, token, confirmed);
        }
    });
    worker_->setReport([self](int session, const WorkerSnapshot& snapshot) {
        if (self) {
            self->handleReport(session, snapshot);
        }
    });

    // Step 25.
    updateProcessingGate();

    // Step 26.
    if (pollsDevices_) {
        // The event source is optional. Without its factory only the periodic refresh notices
        // device changes, and with polling turned off neither of the two is created.
        if (parameters.makeDeviceEvents) {
            deviceEvents_ = parameters.makeDeviceEvents([self](AudioObjectID object) {
                if (self) {
                    self->handleDeviceChange(object);
                }
            });
        }
        // The timer callback only queues the refresh, which then runs from the main queue. The
        // weak pointer is tested inside the queued block, because the service may be destroyed
        // between queuing and running. The queue is captured separately so that the timer callback
        // does not touch the service.
        refreshTimer_ = makeTimer_(refreshSeconds, refreshToleranceSeconds, [self, queue = mainQueue_] {
            queue->async([self] {
                if (self) {
                    self->refresh();
                }
            });
        });
    }
}

// Cuts the ways back into the service while its members are still alive. The weak pointers held by
// the callbacks do not cover this span, since a QPointer becomes null only in the QObject
// destructor, after the members of this class are gone.
AudioService::~AudioService()
{
    refreshTimer_.reset();
    settlingTimer_.reset();
    endRecorderFocusObservation();
    // The engine may outlive the service; its callbacks would find nothing.
    worker_->setReport({});
    worker_->setGateReport({});
    if (auto* file = dynamic_cast<FileUserDefaults*>(preferences_)) {
        file->setKeptHandler({});
    }
}

// Role slots come from the given profile if there is one, otherwise from the preferences. A stored
// order that decodes replaces the entries in both cases, even those of a given profile. Needs
// devices_ to be filled, because a first order is built from the present devices.
void AudioService::loadMicrophoneOrder(const std::optional<MicrophonePriorityProfile>& given)
{
    MicrophonePriorityProfile profile;
    if (given) {
        profile = *given;
    } else if (preferences_) {
        const auto storedPreferred = preferences_->string("smartPreferredUID");
        // The test is for presence, so a stored empty value also wins. The preferred UID is
        // consulted only when the key is missing, and used only if it has the expected prefix.
        if (const auto rode = preferences_->string(MicrophonePriorityProfile::rodeKey)) {
            profile.rodeUID = *rode;
        } else if (storedPreferred && startsWith(*storedPreferred, rodePrefix)) {
            profile.rodeUID = *storedPreferred;
        }
        profile.earPodsUID = preferences_->string(MicrophonePriorityProfile::earPodsKey).value_or("");
        profile.builtInUID = preferences_->string(MicrophonePriorityProfile::builtInKey).value_or("");
    }
    if (preferences_) {
        if (const auto bytes = preferences_->data(MicrophonePriorityProfile::orderKey)) {
            // Bytes that do not decode leave the entries as they were, so without a given order
            // the first one is built again below. A list that decodes to no entries still counts
            // as an order, so a deliberately emptied one is not refilled.
            if (const auto entries = PreferredMicrophone::decodeList(*bytes)) {
                profile.entries = MicrophonePriorityProfile::unique(*entries);
            }
        }
    }
    publish(priorityProfile_, profile, &AudioService::priorityProfileChanged);

    if (!priorityProfile_.entries) {
        // The order predates this build: fill the empty role slots from the
        // present devices and turn the slots into the first saved order.
        MicrophonePriorityProfile observed;
        observed.observe(devices_);
        MicrophonePriorityProfile migrated = priorityProfile_;
        // Only empty slots are filled. If the saved slot holds "A" and the present device is "B",
        // "A" stays, so an unplugged microphone keeps its place.
        if (migrated.rodeUID.empty()) {
            migrated.rodeUID = observed.rodeUID;
        }
        if (migrated.earPodsUID.empty()) {
            migrated.earPodsUID = observed.earPodsUID;
        }
        if (migrated.builtInUID.empty()) {
            migrated.builtInUID = observed.builtInUID;
        }
        if (preferences_) {
            // Slots that are still empty are stored too, so at the next launch the key is present
            // and the prefix test on the preferred UID is skipped.
            preferences_->setString(MicrophonePriorityProfile::rodeKey, migrated.rodeUID);
            preferences_->setString(MicrophonePriorityProfile::earPodsKey, migrated.earPodsUID);
            preferences_->setString(MicrophonePriorityProfile::builtInKey, migrated.builtInUID);
        }
        std::vector<PreferredMicrophone> entries;
        for (const std::string& uid : migrated.orderedUIDs()) {
            // Names are looked up with the migrated profile, because the slots just filled in are
            // not yet in the published one.
            entries.push_back({uid, firstOrderName(uid, migrated)});
        }
        migrated.entries = std::move(entries);
        publish(priorityProfile_, migrated, &AudioService::priorityProfileChanged);
    }
    observePriorityProfile();
    persistMicrophoneOrder();
}

// Tries the live device name first, then the remembered name, then a label for the role, then a
// general label. An unplugged microphone in the earPods slot without a remembered name thus
// becomes "EarPods microphone", while one in the rode slot has no label of its own and becomes
// "Saved microphone".
std::string AudioService::firstOrderName(const std::string& uid, const MicrophonePriorityProfile& profile) const
{
    for (const AudioDevice& device : devices_) {
        if (device.uid == uid) {
            return device.name;
        }
    }
    if (preferences_) {
        // Read from the preferences and not from names_, which the constructor fills only after
        // the order has been loaded.
        if (const auto remembered = preferences_->stringMap("microphoneNames")) {
            if (const auto it = remembered->find(uid); it != remembered->end()) {
                return it->second;
            }
        }
    }
    if (uid == profile.earPodsUID) {
        return "EarPods microphone";
    }
    if (uid == profile.builtInUID) {
        return "Built-in microphone";
    }
    return "Saved microphone";
}

// --- Settings -----------------------------------------------------------

void AudioService::setBypass(bool bypass)
{
    // Bypass is not written to the preferences here, unlike the two processing switches. Nothing
    // compares old and new, so setting the same value again still cancels a running check and
    // leaves a record.
    publish(bypass_, bypass, &AudioService::bypassChanged);
    cancelTimerCheck("Check canceled because processing settings changed. Original timer settings restored.");
    worker_->setBypass(bypass_);
    refreshProcessingPresentation();
    diagnostic(std::string("BYPASS ") + text(bypass_), "", "bypass");
}

void AudioService::setNoiseReduction(bool on)
{
    publish(noiseReduction_, on, &AudioService::noiseReductionChanged);
    updateProcessing();
}

void AudioService::setAutomaticLeveling(bool on)
{
    publish(automaticLeveling_, on, &AudioService::automaticLevelingChanged);
    updateProcessing();
}

// Both switches go to the worker and to the preferences as a pair, even if only one changed.
// Calling this with unchanged values still asks for a running check to be canceled.
void AudioService::updateProcessing()
{
    cancelTimerCheck("Check canceled because processing settings changed. Original timer settings restored.");
    worker_->setProcessing(noiseReduction_, automaticLeveling_);
    savePreference("noiseReduction", noiseReduction_);
    savePreference("automaticLeveling", automaticLeveling_);
}

// The text is stored without validation. Since the constructor passes the value it has just read,
// a missing key is written out as "system" at the first launch.
void AudioService::setAppearance(const std::string& appearance)
{
    publish(appearance_, appearance, &AudioService::appearanceChanged);
    savePreference("appearance", appearance_);
}

void AudioService::setTestIsOpen(bool open)
{
    publish(testIsOpen_, open, &AudioService::testIsOpenChanged);
}

void AudioService::setUpdateCycleActive(bool active)
{
    publish(updateCycleActive_, active, &AudioService::updateCycleActiveChanged);
}

// Filters, then cuts to the limit, then trims, and the result depends on that order. The name "
// Mic" followed by a line break loses the break as a control character and the two spaces in the
// trim, leaving "Mic".
void AudioService::renameProcessed(const std::string& name)
{
    // Unicode scalars: invalid UTF-8 reads as U+FFFD, like the platform's
    // string conversion.
    const QList<uint> scalars = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toUcs4();
    std::u32string kept;
    for (const uint scalar : scalars) {
        const QChar::Category category = QChar::category(static_cast<char32_t>(scalar));
        // Format characters include the zero-width joiner, so an emoji built from joined parts is
        // kept as its separate parts.
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            continue;
        }
        // Checked after the filter, so dropped characters do not count toward the limit. Spaces do
        // count, including leading ones that are trimmed later, so the final name can be shorter
        // than the limit allows.
        if (kept.size() == maxProcessedNameScalars) {
            break;
        }
        kept.push_back(static_cast<char32_t>(scalar));
    }
    std::size_t first = 0;
    std::size_t last = kept.size();
    while (first < last && QChar::isSpace(kept[first])) {
        ++first;
    }
    while (last > first && QChar::isSpace(kept[last - 1])) {
        --last;
    }
    // Covers an empty name, one made only of dropped characters and one whose kept part is all
    // spaces. The last case includes a name whose leading spaces alone fill the limit before the
    // first letter.
    const std::string result = first == last
        ? std::string("Orvane")
        : QString::fromUcs4(kept.data() + first, static_cast<qsizetype>(last - first)).toStdString();
    publish(processedName_, result, &AudioService::processedNameChanged);
    savePreference("processedName", processedName_);
}

// Goes through the setters so that each value is published and sent on as if the user had changed
// it. The worker receives both switches before the bypass is lifted.
void AudioService::restoreApprovedSound()
{
    setNoiseReduction(true);
    setAutomaticLeveling(true);
    setBypass(false);
}

// The record is made before the check is canceled, so its guidedCheckActive field describes the
// state at the moment the window was hidden.
void AudioService::noteWindowHidden(const std::string& trigger)
{
    diagnostic("WINDOW_VISIBILITY", "", trigger);
    cancelTimerCheck("Check canceled because its window was hidden or closed. Original timer settings restored.");
}

void AudioService::savePreference(const char* key, const std::string& value)
{
    if (preferences_) {
        preferences_->setString(key, value);
    }
}

// Beware of passing a string literal as the value: a pointer converts to bool more readily than to
// std::string, so this overload would be chosen and true would be stored. Wrap literals in
// std::string.
void AudioService::savePreference(const char* key, bool value)
{
    if (preferences_) {
        preferences_->setBool(key, value);
    }
}

// --- Presentation inputs -------------------------------------------------

void AudioService::setRequested(bool value)
{
    // Must be computed before the publish overwrites the old value. Only the change from true to
    // false counts, so repeating false does not close the observation again.
    const bool ended = requested_ && !value;
    publish(requested_, value, &AudioService::requestedChanged);
    // Hold observation exists only for a requested push-to-process session
    // or a recording: a refused start, a declined prompt or an energy pause
    // closes the keyboards here too, not only a Stop.
    if (ended && shortcutObserver_ && !recordingShortcut_) {
        configureShortcutObservation(false);
    }
    refreshProcessingPresentation();
}

// The presentation is recomputed at each call, also for an unchanged value, so callers need not
// compare first. The same holds for the setters that follow, except the one for the status text.
void AudioService::setBusy(bool value)
{
    publish(busy_, value, &AudioService::busyChanged);
    refreshProcessingPresentation();
}

void AudioService::setIsRunning(bool value)
{
    publish(isRunning_, value, &AudioService::isRunningChanged);
    refreshProcessingPresentation();
}

void AudioService::setCaptureIsLive(bool value)
{
    publish(captureIsLive_, value, &AudioService::captureIsLiveChanged);
    refreshProcessingPresentation();
}

void AudioService::setWorkerReportStale(bool value)
{
    publish(workerReportStale_, value, &AudioService::workerReportStaleChanged);
    refreshProcessingPresentation();
}

// Passing no value clears the warning, which differs from passing an empty text.
void AudioService::setDeliveryWarning(const std::optional<std::string>& value)
{
    publish(deliveryWarning_, value, &AudioService::deliveryWarningChanged);
    refreshProcessingPresentation();
}

// Publishes the text alone. Unlike its neighbors it does not recompute the processing
// presentation.
void AudioService::setStatus(const std::string& value)
{
    publish(status_, value, &AudioService::statusChanged);
}

// The telemetry emits its signal before the presentation is recomputed, so a directly connected
// slot still sees the previous presentation next to the new snapshot.
void AudioService::setSnapshot(const WorkerSnapshot& snapshot)
{
    telemetry_->setValue(snapshot);
    refreshProcessingPresentation();
}

// --- Event context ------------------------------------------------------

EventFields AudioService::contextFields(const std::string& reason, const std::string& trigger) const
{
    const EnergyPolicy& policy = energy_->policy();
    const EnergySettings& settings = energy_->settings();
    // A missing safety fallback is written as "none", whereas an empty input, output or override
    // UID stays an empty text. Frames come from the last stored snapshot, so they are as old as
    // the worker's latest report.
    return {
        {"source", "AudioService"},
        {"trigger", trigger},
        {"reason", reason},
        {"session", decimal(generation_)},
        {"requested", text(requested_)},
        {"running", text(isRunning_)},
        {"busy", text(busy_)},
        {"sleeping", text(sleeping_)},
        {"locked", text(policy.locked)},
        {"inputUID", inputUID_},
        {"outputUID", outputUID_},
        {"timerDue", text(energy_->timerDue())},
        {"timerArmed", text(policy.timerDeadline.has_value())},
        {"awayEnabled", text(settings.awayEnabled)},
        {"lockPauseEnabled", text(settings.pauseOnLock)},
        {"sleepPauseEnabled", text(settings.pauseOnSleep)},
        {"priorityMode", text(selectionMode_ == CaptureSelectionMode::priority)},
        {"manualInputOverrideUID", manualInputOverrideUID_},
        {"guidedCheckActive", text(energy_->savedCheckPolicy().has_value())},
        {"smartSwitching", text(smart_.enabled)},
        {"safetyFallbackOriginUID", safetyOriginUID_.value_or("none")},
        {"safetyFallbackTargetUID", safetyTargetUID_.value_or("none")},
        {"frames", decimal(telemetry_->value().frames)},
    };
}

// The event log receives the full context whether or not diagnostics are on. The console line is
// optional and carries only the host time and the event name, so the reason and trigger must be
// read from the log.
void AudioService::diagnostic(const std::string& event, const std::string& reason, const std::string& trigger)
{
    events_->record(event, contextFields(reason, trigger));
    if (diagnosticsEnabled()) {
        printLine("EVENT " + describe(hostSeconds_()) + " " + event);
    }
}

bool AudioService::diagnosticsEnabled() const
{
    // An injected predicate decides alone, and the command line is then not consulted. Without
    // one, the application object is tested first because Qt's argument list needs it, so
    // diagnostics are off before it exists.
    if (diagnostics_) {
        return diagnostics_();
    }
    // Looked up at every call, so a test harness that sets the arguments
    // late is still seen.
    return QCoreApplication::instance() != nullptr &&
           QCoreApplication::arguments().contains(QStringLiteral("--diagnostics"));
}

// An injected printer replaces standard output altogether, so a line goes to one place or the
// other, not both.
void AudioService::printLine(std::string_view line) const
{
    if (printLine_) {
        printLine_(singleLine(line)); // as the standard output writer does
    } else {
        writeStdoutLine(line);
    }
}

} // namespace ov
