// Route lifecycle and controls of the audio worker: creation, opening and
// tearing down a route, the control operations and failure reports.

#include "AudioWorker.h"

#include "AudioEventLog.h"
#include "Clocks.h"
#include "MainQueue.h"
#include "MeterMailbox.h"
#include "MonoConverter.h"
#include "NumberFormat.h"
#include "OwnedInputProducer.h"
#include "SerialQueue.h"
#include "VoiceProcessor.h"
#include "ov_bridge.h"

#include <cmath>
#include <utility>

namespace ov {

// Turns calls from the main thread into closures on the worker queue, where route state changes
// one task at a time. A start runs openRoute, which builds the bridge, processor, converters and
// delivery and schedules the tick last; finishStart then tears down a failed attempt and reports
// the result. Start, stop, quiet stop, device switch and failure share one teardown, stopOnQueue.
// Route operations advance operationToken_, so a delayed switch step can tell that it has been
// overtaken. Completions and reports return through the main queue.
struct AudioWorker::Token {};

namespace {

constexpr double engineRate = 48000.0;
// Below this the energy rules never ask for a quiet stop; a shorter request
// is a caller's mistake and is refused.
constexpr double minimumQuietSeconds = 5.0;
// A hold press observed this long after its source time missed the gate's
// 40 ms delay line.
constexpr double lateHoldSeconds = 0.04;
// The leveler takes hardware reductions of up to 4 dB at a time.
constexpr float maximumHardwareReductionDB = 4.0f;

constexpr const char* validationMessage =
    "Choose a physical microphone and a compatible virtual input; feedback routes are blocked.";

std::shared_ptr<RepeatingTimer> standardTick(SerialQueue& queue, std::function<void()> handler)
{
    return queue.scheduleRepeating(AudioWorker::tickInterval, AudioWorker::tickLeeway, std::move(handler), 0.0);
}

std::shared_ptr<PrivateInputFeeding> standardProducer(const AudioDevice& device, bool fadeIn)
{
    return OwnedInputProducer::open(device, fadeIn);
}

} // namespace

std::shared_ptr<AudioWorker> AudioWorker::create(Environment environment)
{
    // Token is complete only in this file, so other code cannot call the public constructor that
    // make_shared needs. Shared ownership is required: post() relies on weak_from_this().
    return std::make_shared<AudioWorker>(Token{}, std::move(environment));
}

AudioWorker::AudioWorker(const Token&, Environment environment)
    : main_(*environment.main),
      events_(environment.events ? *environment.events : AudioEventLog::shared()),
      clock_(environment.clock ? std::move(environment.clock) : std::function<double()>(uptimeSeconds)),
      workClock_(environment.workClock ? std::move(environment.workClock) : std::function<double()>(uptimeSeconds)),
      scheduleTick_(environment.scheduleTick ? std::move(environment.scheduleTick) : TickScheduler(standardTick)),
      openProducer_(environment.openProducer ? std::move(environment.openProducer)
                                             : ProducerOpener(standardProducer)),
      deliveryWiring_(environment.deliveryWiring ? std::move(environment.deliveryWiring)
                                                 : DeliveryWiring(PrivateMicrophoneDelivery::Environment::standard)),
      bundlePath_(std::move(environment.bundlePath)),
      makeVerification_(std::move(environment.makeVerification)),
      meterMailbox_(std::make_shared<MeterMailbox>()),
      pushGate_(clock_),
      processingActivity_(std::move(environment.beginActivity), std::move(environment.endActivity)),
      scratch_(scratchSamples, 0.0f),
      monitorScratch_(monitorScratchSamples, 0.0f),
      queue_(std::make_shared<SerialQueue>("Orvane.processing"))
{
    // Needs clock_, which is declared, and so initialised, before pushGate_ and the rest of the
    // state. Keep that declaration order, because pushGate_ is built from clock_ too.
    const double created = now();
    lastReport_ = created;
    lastActivity_ = created;
    outputActivity_ = created;
}

AudioWorker::~AudioWorker()
{
    // No teardown record: the owner stops the route before letting the
    // worker go. What a route still holds is freed in teardown order. No
    // queue task runs worker code now: each holds the worker while it runs.
    if (timer_) {
        // The tick goes first, before the pieces it works on are freed.
        timer_->cancel();
    }
    BridgeHandle monitor;
    {
        const std::lock_guard lock(monitorHandleLock_);
        monitor = std::move(monitorBridge_);
    }
    monitor.reset();
    cancelVerification();
    if (ownedDelivery_) {
        ownedDelivery_->stop();
    }
    processingActivity_.stop();
    bridge_.reset();
}

std::shared_ptr<MeterMailbox> AudioWorker::meterMailbox() const
{
    // Created once in the constructor and left in place by route starts and teardowns, so a caller
    // can keep it across routes.
    return meterMailbox_;
}

std::optional<std::string> AudioWorker::startFailureCode() const
{
    return startFailureCode_;
}

void AudioWorker::setReport(ReportHandler report)
{
    // Set without a lock because postReport() reads it on the main thread as well.
    report_ = std::move(report);
}

void AudioWorker::setGateReport(GateReportHandler gateReport)
{
    gateReport_ = std::move(gateReport);
}

void AudioWorker::post(std::function<void(AudioWorker&)> task)
{
    // The lock() result keeps the worker alive for the whole task. If the worker is already gone
    // the task is dropped, and a completion captured in it is not called.
    queue_->async([weak = weak_from_this(), task = std::move(task)] {
        if (const auto self = weak.lock()) {
            task(*self);
        }
    });
}

void AudioWorker::onMain(std::function<void()> task)
{
    // An empty task is ignored, so callers such as stop() can pass an optional completion straight
    // through.
    if (task) {
        main_.async(std::move(task));
    }
}

// --- Opening a route ------------------------------------------------------

void AudioWorker::startRoute(const AudioDevice& input, const std::optional<AudioDevice>& output, bool bypass,
                             int session, bool fadeIn, MessageCompletion completion)
{
    // The devices are copied into the closure, since the caller's references may be gone by the
    // time the queue runs it.
    post([input, output, bypass, session, fadeIn, completion = std::move(completion)](AudioWorker& self) {
        const auto failure = self.openRoute(input, output, bypass, session, fadeIn);
        self.finishStart(failure, session, completion);
    });
}

std::optional<AudioWorker::StartFailure> AudioWorker::openRoute(const AudioDevice& input,
                                                                const std::optional<AudioDevice>& output,
                                                                bool bypass, int session, bool fadeIn)
{
    // Advancing the token makes a pending stopForSwitch() step give up instead of tearing down the
    // new route. That step then leaves transitioning_ alone, so it is cleared here.
    operationToken_ += 1;
    transitioning_ = false;
    // Runs before reportSession_ changes, so the teardown is recorded under the session it ends.
    // Failures after the next line carry the new session.
    stopOnQueue("start.replace_previous_route");
    reportSession_ = session;

    // Before anything opens: a loop from a device into itself would feed
    // the processed voice back into the microphone.
    if (!input.isUsableMicrophone() || (output && (output->uid == input.uid || !output->canRoute()))) {
        return StartFailure{"route.validation", validationMessage};
    }

    // Kept in a local until the bridge has opened, so an earlier failure leaves processor_ empty.
    auto processor = VoiceProcessor::create();
    if (!processor) {
        return StartFailure{"dsp.initialization", "RNNoise initialization failed"};
    }
    // Bypass comes with each start and is not stored by the worker, while the two settings below
    // are remembered from setProcessing().
    processor->setBypass(bypass);
    processor->setNoiseReduction(noiseReduction_);
    processor->setAutomaticLeveling(automaticLeveling_);

    // The code below dereferences output for the loopback and private microphone shapes, so
    // routeShape() must give those only when an output is present.
    shape_ = routeShape(output);
    const bool loopback = shape_ == RouteShape::loopback;
    const char* openCode = loopback ? "legacy_route.open" : "input.open";
    const char* startCode = loopback ? "legacy_route.start" : "input.start";

    std::int32_t status = 0;
    // Device id 0 leaves that side of the bridge closed. Only a loopback route plays through this
    // bridge; the private microphone is fed by its own producer.
    BridgeHandle bridge(ov_bridge_create(input.id, loopback ? output->id : 0, &status));
    if (!bridge) {
        return StartFailure{openCode, "Cannot open selected devices (Core Audio " + decimal(status) + ")"};
    }
    bridge_ = std::move(bridge);
    processor_ = std::move(processor);
    if (fadeIn) {
        // Requested before ov_bridge_start() so that the fade already applies when the stream
        // begins.
        ov_bridge_transition(bridge_.get(), true);
    }

    try {
        inputConverter_ = std::make_unique<MonoConverter>(ov_bridge_input_rate(bridge_.get()), engineRate);
    } catch (const RouteError& error) {
        // From here on a failure leaves members partly built. openRoute() does not undo them
        // itself; it relies on finishStart() calling stopOnQueue().
        return StartFailure{"input.src", error.message()};
    }

    if (shape_ == RouteShape::privateMicrophone) {
        std::shared_ptr<PrivateInputFeeding> producer;
        try {
            producer = openProducer_(*output, fadeIn);
        } catch (const std::exception& error) {
            return StartFailure{"private_input.open", error.what()};
        }
        auto wiring = deliveryWiring_(queue_);
        // Clock and event log replace whatever the wiring supplied, so the delivery shares the
        // worker's time base and records to the same log.
        wiring.clock = clock_;
        wiring.events = &events_;
        ownedDelivery_ = std::make_shared<PrivateMicrophoneDelivery>(*output, std::move(producer), std::move(wiring));
    } else if (loopback) {
        try {
            outputConverter_ = std::make_unique<MonoConverter>(engineRate, ov_bridge_output_rate(bridge_.get()));
        } catch (const RouteError& error) {
            return StartFailure{"legacy_output.src", error.message()};
        }
    }

    // Must come before converterMS is set, because it replaces the whole snapshot and would wipe
    // the value.
    resetRouteState();
    snapshot_.converterMS = converterMilliseconds();

    if (const std::int32_t started = ov_bridge_start(bridge_.get()); started != 0) {
        return StartFailure{startCode, "Cannot start selected route (Core Audio " + decimal(started) + ")"};
    }

    processingActivity_.start();
    lastHealthEvent_.reset();
    events_.record("WORKER_CAPTURE_STARTED", {{"source", "AudioWorker"},
                                              {"session", decimal(session)},
                                              {"inputUID", input.uid},
                                              {"outputUID", output ? output->uid : std::string("meters-only")}});

    workSeconds_ = 0;
    lastInput_ = 0;
    lastOutput_ = 0;
    overloadUntil_ = 0;
    previousRailRuns_ = 0;
    peakSinceReport_ = 0;
    // Read again after the devices have opened, so the time spent opening does not count towards
    // the input and output ages that fail() records.
    const double started = now();
    lastReport_ = started;
    lastActivity_ = started;
    outputActivity_ = started;

    // Scheduled last, once everything a tick uses is in place. The tick shares this serial queue,
    // so it cannot run before the current task ends. The weak capture avoids a cycle, as the
    // worker owns the timer.
    timer_ = scheduleTick_(*queue_, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->tick();
        }
    });
    return std::nullopt;
}

void AudioWorker::finishStart(const std::optional<StartFailure>& failure, int session, MessageCompletion completion)
{
    std::optional<std::string> code;
    std::optional<std::string> message;
    if (failure) {
        // Tears down whatever openRoute() managed to build, so the log shows WORKER_TEARDOWN
        // before WORKER_START_FAILED.
        stopOnQueue("start.failed: " + failure->message);
        events_.record("WORKER_START_FAILED", {{"source", "AudioWorker"},
                                               {"trigger", failure->code},
                                               {"reason", failure->message},
                                               {"session", decimal(session)}});
        code = failure->code;
        message = failure->message;
    }
    // The owner reads startFailureCode() inside the completion, so the code
    // is set first, on the main queue where it is read.
    onMain([weak = weak_from_this(), code = std::move(code), message = std::move(message),
            completion = std::move(completion)] {
        if (const auto self = weak.lock()) {
            // After a successful start the code is empty, which clears the one left by an earlier
            // failure.
            self->startFailureCode_ = code;
        }
        // Called even if the worker has been released meanwhile, unlike a completion still waiting
        // inside a post() task.
        if (completion) {
            completion(message);
        }
    });
}

void AudioWorker::resetRouteState()
{
    pushGate_.reset();
    meterWindow_ = MeterWindow{};
    speechActivity_ = SpeechActivityTracker{};
    snapshot_ = WorkerSnapshot{};
}

double AudioWorker::converterMilliseconds() const
{
    // Adds up the converters that really resample; absent and pass-through ones count as nothing.
    // With a pass-through input and an output priming delay of 0.005 s the result is 5 ms.
    double seconds = 0;
    for (const auto* converter : {inputConverter_.get(), outputConverter_.get()}) {
        if (converter && !converter->passesThrough()) {
            seconds += converter->primingDelaySeconds();
        }
    }
    return seconds * 1000.0;
}

// --- Teardown -------------------------------------------------------------

void AudioWorker::stopOnQueue(const std::string& reason)
{
    // Read before the delivery is released below. The record is written even when nothing was
    // open, with hadCapture then "false".
    const std::uint64_t recoveries = ownedDelivery_ ? ownedDelivery_->recoveries() : 0;
    events_.record("WORKER_TEARDOWN", {{"source", "AudioWorker"},
                                       {"trigger", reason},
                                       {"session", decimal(reportSession_)},
                                       {"hadCapture", bridge_ ? "true" : "false"},
                                       {"frames", decimal(snapshot_.frames)},
                                       {"deliveryRecoveries", decimal(recoveries)}});
    // Every teardown, also the one that opens each route start, turns
    // Listen Live off: the owner asks for it again after any route change.
    stopMonitorOnQueue();
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    cancelVerification();
    if (ownedDelivery_) {
        ownedDelivery_->stop();
        ownedDelivery_.reset();
    }
    processingActivity_.stop();
    bridge_.reset();
    processor_.reset();
    inputConverter_.reset();
    outputConverter_.reset();
    clearPendingHolds();
    // Only the progress towards a confirmation is dropped. The request itself, gateToken_ and
    // gateHeld_, survives into the next route.
    gateConfirmed_ = false;
    gateTicket_.reset();
    gateLocalProcessed_ = false;
    gateLegacyTarget_.reset();
}

void AudioWorker::clearPendingHolds()
{
    pendingHoldDSP_.reset();
    pendingHoldNonzero_.reset();
    pendingHoldAccepted_.reset();
    pendingRelease_.reset();
}

void AudioWorker::stop(Completion completion)
{
    post([completion = std::move(completion)](AudioWorker& self) {
        // Cancels a device switch that is still fading, so its delayed step does not run a second
        // teardown.
        self.operationToken_ += 1;
        self.transitioning_ = false;
        self.stopOnQueue("owner.stop");
        self.onMain(completion);
    });
}

void AudioWorker::stopIfQuiet(double seconds, int session, QuietCompletion completion)
{
    post([seconds, session, completion = std::move(completion)](AudioWorker& self) {
        const double at = self.now();
        const SpeechActivityTracker& speech = self.speechActivity_;
        // With quietSince at 93 and the clock at 100, quiet is 7 s: a request for 5 s can stop the
        // route, one for 8 s cannot, and one for 3 s is refused as too short.
        const double quiet = at - speech.quietSince;
        // The session test rejects a request meant for an earlier route. The transition test
        // leaves a running switch to finish its own teardown. NaN and infinite durations fail
        // isfinite().
        bool stopped = session == self.reportSession_ && !self.transitioning_ && !self.automaticPauseProtected_ &&
                       !(self.pushGate_.mode() == ProcessingMode::pushToProcess && self.pushGate_.protectsSpeech()) &&
                       self.bridge_ != nullptr && std::isfinite(seconds) && seconds >= minimumQuietSeconds &&
                       speech.framesFlowing(at) && quiet >= 0 && quiet >= seconds;
        // Audio still waiting in the capture ring has not been judged yet.
        if (stopped && !ov_bridge_capture_drained(self.bridge_.get())) {
            stopped = false;
        }
        if (stopped) {
            self.operationToken_ += 1;
            self.stopOnQueue("energy.worker_verified_quiet");
        }
        if (completion) {
            // Receives false for every kind of refusal, without the reason.
            self.onMain([completion, stopped] { completion(stopped); });
        }
    });
}

void AudioWorker::stopForSwitch(Completion completion)
{
    // Called directly rather than posted, so Listen Live goes silent without waiting for work
    // already queued.
    muteMonitor();
    post([completion = std::move(completion)](AudioWorker& self) {
        // Remembered for the delayed step. If this makes the token 7 and a new start raises it to
        // 8, the step finds 8, not 7, and returns.
        const std::int64_t token = ++self.operationToken_;
        // Keeps stopIfQuiet() from ending the route during the fade.
        self.transitioning_ = true;
        if (self.bridge_) {
            ov_bridge_transition(self.bridge_.get(), false);
        }
        if (self.ownedDelivery_ && self.ownedDelivery_->producer()) {
            self.ownedDelivery_->producer()->fadeOut();
        }
        // The bridge's fade reaches silence within 20 ms of rendered audio;
        // 40 ms leaves room for the output ring to play it out.
        self.queue_->after(switchFadeSeconds, [weak = self.weak_from_this(), token, completion] {
            const auto worker = weak.lock();
            // When the step gives up here, the completion of the overtaken switch is not called.
            if (!worker || worker->operationToken_ != token) {
                return; // a newer route operation took over
            }
            worker->stopOnQueue("device.transition");
            worker->transitioning_ = false;
            worker->onMain(completion);
        });
    });
}

// --- Controls -------------------------------------------------------------

void AudioWorker::noteHardwareReduction(float decibels)
{
    post([decibels](AudioWorker& self) {
        // Values outside the range are dropped, not clamped: 4 dB passes, while 0, 4.5 and NaN do
        // not. Without a processor the note is lost rather than kept for the next route.
        if (self.processor_ && decibels > 0.0f && decibels <= maximumHardwareReductionDB) {
            self.processor_->leveler().noteHardwareReduction(decibels);
        }
    });
}

void AudioWorker::noteHoldEvent(const ShortcutHoldEvent& event)
{
    post([event](AudioWorker& self) {
        if (!event.held) {
            // A release leaves the pending press records in place; only a new press, further down,
            // replaces them.
            self.pendingRelease_ = event;
            return;
        }
        self.pendingRelease_.reset();
        self.pendingHoldAccepted_ = event;
        self.pendingHoldDSP_ = event;
        self.pendingHoldNonzero_ = event;
        self.holdSourceQualified_ = event.sourceAt.has_value();
        WorkerSnapshot& snapshot = self.snapshot_;
        // Clears the previous press's timings so that a report cannot mix them with this one.
        snapshot.holdToFirstAcceptedMS.reset();
        snapshot.releaseToStandbyMS.reset();
        snapshot.holdToFirstDSPMS.reset();
        snapshot.sourceToFirstDSPMS.reset();
        snapshot.holdToFirstNonzeroOfferMS.reset();
        // Read before armActivation() below, so it describes the gate as the press found it.
        snapshot.holdStartedInStandby = !self.pushGate_.processing();
        // A source time of 10.00 s observed at 10.05 s is 50 ms old and late; observed at 10.03 s
        // it is not. Without a source time a press is never late, and the observation time is used
        // instead.
        const bool late = event.sourceAt && event.observedAt - *event.sourceAt > lateHoldSeconds;
        self.pushGate_.armActivation(event.sourceAt.value_or(event.observedAt), late);
    });
}

void AudioWorker::setProcessingGate(ProcessingMode mode, bool held, bool, std::uint64_t token)
{
    post([mode, held, token](AudioWorker& self) {
        // Records which gate request is to be confirmed and discards progress made for the
        // previous one. The push gate is not touched here; setProcessingMode() configures it, and
        // the fail-open argument is ignored.
        self.gateToken_ = token;
        self.gateHeld_ = mode == ProcessingMode::pushToProcess && held;
        self.gateConfirmed_ = false;
        self.gateTicket_.reset();
        self.gateLegacyTarget_.reset();
        self.gateLocalProcessed_ = false;
    });
}

void AudioWorker::setProcessingMode(ProcessingMode mode, bool held, bool failOpen)
{
    post([mode, held, failOpen](AudioWorker& self) {
        if (mode == ProcessingMode::alwaysOn) {
            // Presses still waiting to be measured have no further use once processing is always
            // on.
            self.clearPendingHolds();
        }
        self.pushGate_.configure(mode, held, failOpen);
    });
}

void AudioWorker::setAutomaticPauseProtected(bool isProtected)
{
    // Blocks only stopIfQuiet(); an explicit stop() or a device switch still goes ahead. Teardown
    // does not clear it.
    post([isProtected](AudioWorker& self) { self.automaticPauseProtected_ = isProtected; });
}

void AudioWorker::setBypass(bool bypass)
{
    post([bypass](AudioWorker& self) {
        // Without a route this has no effect, since the next startRoute() brings its own bypass
        // value.
        if (self.processor_) {
            self.processor_->setBypass(bypass);
        }
    });
}

void AudioWorker::setProcessing(bool noiseReduction, bool leveling)
{
    post([noiseReduction, leveling](AudioWorker& self) {
        // Stored even when no processor exists, so the next openRoute() applies it.
        self.noiseReduction_ = noiseReduction;
        self.automaticLeveling_ = leveling;
        if (self.processor_) {
            self.processor_->setNoiseReduction(noiseReduction);
            self.processor_->setAutomaticLeveling(leveling);
        }
    });
}

// --- Failure report -------------------------------------------------------

void AudioWorker::fail(const std::string& message, const std::string& code)
{
    const double at = now();
    events_.record("WORKER_FAILURE", {{"source", "AudioWorker"},
                                      {"trigger", code},
                                      {"reason", message},
                                      {"session", decimal(reportSession_)},
                                      {"inputAgeSeconds", describe(at - lastActivity_)},
                                      {"outputAgeSeconds", describe(at - outputActivity_)},
                                      {"frames", decimal(snapshot_.frames)}});
    snapshot_.failureCode = code;
    snapshot_.error = message;
    // Copied before stopOnQueue(), which clears the Listen Live fields, so the report shows the
    // state at the moment of failure.
    WorkerSnapshot copy = snapshot_;
    const int session = reportSession_;
    // After this the bridge, processor and converters are gone, so a caller must not use them once
    // fail() returns.
    stopOnQueue(code);
    postReport(session, std::move(copy));
}

void AudioWorker::postReport(int session, WorkerSnapshot snapshot)
{
    // The session travels with the snapshot because the report may arrive after another route has
    // started.
    onMain([weak = weak_from_this(), session, snapshot = std::move(snapshot)] {
        const auto self = weak.lock();
        if (self && self->report_) {
            self->report_(session, snapshot);
        }
    });
}

} // namespace ov
