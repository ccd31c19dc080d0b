#pragma once
// The engine's one long-lived object: it owns one route at a time (a
// microphone through the audio bridge, resampled to 48 kHz, through the push
// gate and the voice processor, to a loopback output, to the private
// microphone or to the meters only), Listen Live beside it, and the health
// reports. Every piece of state lives on the worker queue
// ("Orvane.processing") except the Listen Live bridge handle, which the main
// thread may mute under the monitor lock. The public operations are called
// on the main thread and post to the queue in call order; results come back
// on the injected main queue.
//
// Hold it in a std::shared_ptr (create()): posted work and the tick timer
// hold it weakly, so a released worker simply stops running. Releasing it
// records no teardown; the owner stops the route first.
//
// The implementation is split by facet: AudioWorkerRoute.cpp (lifecycle and
// controls), AudioWorkerTick.cpp (the 2 ms tick and the reports),
// AudioWorkerMonitor.cpp (Listen Live), AudioWorkerVerification.cpp (the
// delivery-check hooks).

#include "AudioDevice.h"
#include "AudioEventRecording.h"
#include "BridgeHandles.h"
#include "AudioWorking.h"
#include "LiveVerifying.h"
#include "MeterWindow.h"
#include "MonitoringRamp.h"
#include "PrivateInputFeeding.h"
#include "PrivateMicrophoneDelivery.h"
#include "ProcessingActivity.h"
#include "PushProcessingGate.h"
#include "RouteShape.h"
#include "SpeechActivityTracker.h"
#include "WorkerSnapshot.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ov {

class MainQueue;
class MeterMailbox;
class MonoConverter;
class RepeatingTimer;
class SerialQueue;
class VoiceProcessor;

class AudioWorker final : public AudioWorking, public std::enable_shared_from_this<AudioWorker> {
public:
    static constexpr double tickInterval = 0.002;   // 2 ms
    static constexpr double tickLeeway = 0.0003;    // 300 us
    static constexpr double reportInterval = 0.2;   // five reports a second
    static constexpr double switchFadeSeconds = 0.04; // twice the bridge's 20 ms fade
    static constexpr double stallSeconds = 2.0;
    static constexpr std::size_t scratchSamples = 8192;
    static constexpr std::size_t monitorScratchSamples = 32768;

    // Runs the tick handler every 2 ms on the queue, the first time at once.
    using TickScheduler =
        std::function<std::shared_ptr<RepeatingTimer>(SerialQueue& queue, std::function<void()> handler)>;
    // Opens the first producer of a private-microphone route; throws
    // RouteError with the user-facing message.
    using ProducerOpener =
        std::function<std::shared_ptr<PrivateInputFeeding>(const AudioDevice& device, bool fadeIn)>;
    // The supervisor's wiring for the worker queue.
    using DeliveryWiring = std::function<PrivateMicrophoneDelivery::Environment(const std::shared_ptr<SerialQueue>&)>;

    // What the worker reaches outside itself. Only `main` is required; the
    // rest default to the process's standard pieces.
    struct Environment {
        MainQueue* main = nullptr;
        // The shared event log when null. Not owned; outlives the worker.
        AudioEventRecording* events = nullptr;
        // System uptime in seconds (the engine's logic clock).
        std::function<double()> clock;
        // Measures the tick's own cost; system uptime. Apart from `clock`
        // so that a stepped test clock still sees real work.
        std::function<double()> workClock;
        TickScheduler scheduleTick;
        ProducerOpener openProducer;
        DeliveryWiring deliveryWiring;
        ProcessingActivity::Begin beginActivity;
        ProcessingActivity::End endActivity;
        // The application bundle, where delivery checks look for the
        // receiver helper; empty outside a bundle.
        std::filesystem::path bundlePath;
        // Makes delivery checks; none until the verification library is
        // linked in.
        LiveVerificationFactory makeVerification;
    };

    // Opens nothing: no bridge, no timer. Main thread.
    static std::shared_ptr<AudioWorker> create(Environment environment);
    ~AudioWorker() override;

    AudioWorker(const AudioWorker&) = delete;
    AudioWorker& operator=(const AudioWorker&) = delete;

    // --- AudioWorking ---
    std::shared_ptr<MeterMailbox> meterMailbox() const override;
    std::optional<std::string> startFailureCode() const override;
    void setReport(ReportHandler report) override;
    void setGateReport(GateReportHandler gateReport) override;
    void startRoute(const AudioDevice& input, const std::optional<AudioDevice>& output, bool bypass, int session,
                    bool fadeIn, MessageCompletion completion) override;
    void stop(Completion completion) override;
    void stopIfQuiet(double seconds, int session, QuietCompletion completion) override;
    void stopForSwitch(Completion completion) override;
    void noteHardwareReduction(float decibels) override;
    void noteHoldEvent(const ShortcutHoldEvent& event) override;
    void setProcessingGate(ProcessingMode mode, bool held, bool failOpen, std::uint64_t token) override;
    void setProcessingMode(ProcessingMode mode, bool held, bool failOpen) override;
    void setAutomaticPauseProtected(bool isProtected) override;
    void setBypass(bool bypass) override;
    void setProcessing(bool noiseReduction, bool leveling) override;
    void setMonitoring(const std::optional<AudioDevice>& device, bool confirmedHeadphones,
                       MessageCompletion completion) override;
    void muteMonitor() override;
    void setMonitorVolume(float volume) override;
    void verify(int seconds, VerificationEvent event) override;
    void endVerification() override;

    // The worker queue, for owners and tests that need to wait for the
    // work posted so far (queue()->sync on an empty task).
    const std::shared_ptr<SerialQueue>& queue() const { return queue_; }

    // Where a delivery check finds the receiver helper: inside the bundle,
    // else beside it, each only when CheckedExecutable accepts the whole
    // path (every component ours or root's, closed to others, no symbolic
    // link). Nothing when neither passes.
    static std::optional<CheckedExecutable> receiverExecutable(const std::filesystem::path& bundlePath);

    struct Token; // limits construction to create()
    AudioWorker(const Token&, Environment environment);

private:
    // --- Route lifecycle (AudioWorkerRoute.cpp) ---
    // A step of the route start that failed: its code and message.
    struct StartFailure {
        std::string code;
        std::string message;
    };
    std::optional<StartFailure> openRoute(const AudioDevice& input, const std::optional<AudioDevice>& output,
                                          bool bypass, int session, bool fadeIn);
    void finishStart(const std::optional<StartFailure>& failure, int session, MessageCompletion completion);
    void stopOnQueue(const std::string& reason);
    void fail(const std::string& message, const std::string& code);
    void clearPendingHolds();
    void resetRouteState();
    double converterMilliseconds() const;
    double now() const { return clock_(); }
    // Posts `task` to the queue with the worker held weakly.
    void post(std::function<void(AudioWorker&)> task);
    void onMain(std::function<void()> task);
    // Hands a copy of the snapshot to `report` on the main queue.
    void postReport(int session, WorkerSnapshot snapshot);

    // --- Tick (AudioWorkerTick.cpp) ---
    void tick();
    void inputBlock(std::span<const float> block);
    void processedBlock(std::span<const float> samples);
    void processedFrame(std::span<const float> frame);
    void deliverBlock(std::span<const float> block);
    void standbyFrame(std::span<const float> zero, float rms, float peak);
    void writeLoopback(std::span<const float> block, bool trackTarget);
    void recordMeters(float inputRMS, float outputRMS, float inputPeak, float outputPeak, double at);
    void confirmGate();
    void reportStep(double at);
    void fillSnapshot(double at, const ov_bridge_stats_record& stats);
    void recordError(const std::string& message);
    // Bridge statistics outside the report step keep the input peak that
    // reading them resets, so the next report still sees it.
    ov_bridge_stats_record readStats();

    // --- Listen Live (AudioWorkerMonitor.cpp) ---
    std::optional<std::string> openMonitor(const AudioDevice& device, bool confirmedHeadphones);
    void monitor(std::span<const float> block);
    void stopMonitorOnQueue();
    void checkMonitorHealth(double at);

    // --- Delivery checks (AudioWorkerVerification.cpp) ---
    void cancelVerification();
    void offerReference(std::uint32_t kind, double time, std::span<const float> samples);

    // Wiring.
    MainQueue& main_;
    AudioEventRecording& events_;
    std::function<double()> clock_;
    std::function<double()> workClock_;
    TickScheduler scheduleTick_;
    ProducerOpener openProducer_;
    DeliveryWiring deliveryWiring_;
    std::filesystem::path bundlePath_;
    LiveVerificationFactory makeVerification_;

    // Main thread only.
    std::optional<std::string> startFailureCode_;
    ReportHandler report_;
    GateReportHandler gateReport_;

    // Worker queue only, in the order of the worker's record.
    std::shared_ptr<MeterMailbox> meterMailbox_;
    MeterWindow meterWindow_;
    std::optional<ShortcutHoldEvent> pendingHoldDSP_;
    std::optional<ShortcutHoldEvent> pendingHoldNonzero_;
    std::optional<ShortcutHoldEvent> pendingHoldAccepted_;
    std::optional<ShortcutHoldEvent> pendingRelease_;
    PushProcessingGate pushGate_;
    bool automaticPauseProtected_ = false;
    std::array<float, 480> gatedOutput_{};
    SpeechActivityTracker speechActivity_;
    std::int64_t operationToken_ = 0;
    bool transitioning_ = false;
    std::mutex monitorHandleLock_;
    BridgeHandle bridge_;
    std::unique_ptr<VoiceProcessor> processor_;
    std::unique_ptr<MonoConverter> inputConverter_;
    std::unique_ptr<MonoConverter> outputConverter_;
    std::shared_ptr<PrivateMicrophoneDelivery> ownedDelivery_;
    ProcessingActivity processingActivity_;
    // When the last AUDIO_PROGRESS was recorded; none at a route start, so
    // the route's first report always records one.
    std::optional<double> lastHealthEvent_;
    std::shared_ptr<RepeatingTimer> timer_;
    std::vector<float> scratch_;
    WorkerSnapshot snapshot_;
    double workSeconds_ = 0;
    double lastReport_ = 0;
    std::uint64_t lastInput_ = 0;
    std::uint64_t lastOutput_ = 0;
    double lastActivity_ = 0;
    double overloadUntil_ = 0;
    std::uint64_t previousRailRuns_ = 0;
    double outputActivity_ = 0;
    std::shared_ptr<LiveVerifying> verification_;
    int reportSession_ = 0;
    bool noiseReduction_ = true;
    bool automaticLeveling_ = true;
    BridgeHandle monitorBridge_; // replaced under monitorHandleLock_
    std::unique_ptr<MonoConverter> monitorConverter_;
    std::vector<float> monitorScratch_;
    float monitorVolume_ = 0;
    MonitoringRamp monitorGain_;
    std::uint64_t lastMonitorSamples_ = 0;
    double monitorActivity_ = 0;
    std::uint64_t gateToken_ = 0;
    bool gateHeld_ = false;
    bool gateConfirmed_ = false;
    std::optional<PrivateMicrophoneDelivery::Ticket> gateTicket_;
    bool gateLocalProcessed_ = false;
    std::optional<std::uint64_t> gateLegacyTarget_;
    bool holdSourceQualified_ = false;

    // The route's shape, decided at its start.
    RouteShape shape_ = RouteShape::metersOnly;
    // Per tick: the capture time of the block read, and the first error a
    // stage recorded (the rest of the tick then renders nothing).
    double tickCaptureTime_ = 0;
    // 48 kHz samples the input converter has emitted from that block so far.
    std::size_t tickEmitted_ = 0;
    std::optional<std::string> tickError_;
    // Largest input peak seen by statistics reads since the last report.
    float peakSinceReport_ = 0;

    // Declared last so that it goes first: its destructor finishes queued
    // tasks, which find the worker gone and do nothing.
    std::shared_ptr<SerialQueue> queue_;
};

} // namespace ov
