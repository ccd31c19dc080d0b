/*
 * Stands in for the audio engine by writing down what the service asks and answering when the test
 * says so. Starts and stops wait in queues with their completions; the complete functions take the
 * oldest entry and call it. Other requests go to plain lists or counters for the test to read.
 * Reports travel the opposite way, through the handlers the service installed, and carry a session
 * number that lastSession() supplies.
 */
#pragma once
// An engine for service tests: records every call and keeps every
// completion until the test fires it. Completions and reports run on the
// calling (test) thread, the way the real engine's arrive on the main queue.

#include "AudioDevice.h"
#include "AudioWorking.h"
#include "MeterMailbox.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace ov::testing {

class FakeAudioWorking final : public AudioWorking {
public:
    // Holds the devices by value, so the record stays right when the test later changes its device
    // list.
    struct StartCall {
        AudioDevice input;
        std::optional<AudioDevice> output;
        bool bypass = false;
        int session = 0;
        bool fadeIn = false;
        MessageCompletion completion;
    };
    struct QuietCall {
        double seconds = 0;
        int session = 0;
        QuietCompletion completion;
    };
    struct MonitorCall {
        std::optional<AudioDevice> device;
        bool confirmedHeadphones = false;
        MessageCompletion completion;
        // muteMonitor() calls made before this one.
        int mutesBefore = 0;
    };
    struct GateCall {
        ProcessingMode mode = ProcessingMode::alwaysOn;
        bool held = false;
        bool failOpen = false;
        std::uint64_t token = 0;
    };
    // A stop or a switch stop waiting for its completion.
    struct StopCall {
        // True for stopForSwitch(), false for stop(); both share one queue and complete in the
        // order they were asked.
        bool fading = false;
        Completion completion;
    };

    std::shared_ptr<MeterMailbox> meterMailbox() const override { return meters_; }
    std::optional<std::string> startFailureCode() const override { return startFailureCode_; }
    void setReport(ReportHandler report) override { report_ = std::move(report); }
    void setGateReport(GateReportHandler gateReport) override { gateReport_ = std::move(gateReport); }

    void startRoute(const AudioDevice& input, const std::optional<AudioDevice>& output, bool bypass, int session,
                    bool fadeIn, MessageCompletion completion) override
    {
        // The calls list takes starts and the three kinds of stop, which lets a test check their
        // order across the separate queues.
        calls.push_back("startRoute");
        starts.push_back({input, output, bypass, session, fadeIn, std::move(completion)});
    }
    void stop(Completion completion) override
    {
        calls.push_back("stop");
        stops.push_back({false, std::move(completion)});
    }
    void stopIfQuiet(double seconds, int session, QuietCompletion completion) override
    {
        calls.push_back("stopIfQuiet");
        quietStops.push_back({seconds, session, std::move(completion)});
    }
    void stopForSwitch(Completion completion) override
    {
        calls.push_back("stopForSwitch");
        stops.push_back({true, std::move(completion)});
    }
    void noteHardwareReduction(float decibels) override { reductions.push_back(decibels); }
    void noteHoldEvent(const ShortcutHoldEvent& event) override { holdEvents.push_back(event); }
    void setProcessingGate(ProcessingMode mode, bool held, bool failOpen, std::uint64_t token) override
    {
        gates.push_back({mode, held, failOpen, token});
    }
    // Leaves no trace, so a test cannot see this call through the fake.
    void setProcessingMode(ProcessingMode, bool, bool) override {}
    void setAutomaticPauseProtected(bool isProtected) override { pauseProtection.push_back(isProtected); }
    void setBypass(bool bypass) override { bypassCalls.push_back(bypass); }
    void setProcessing(bool noiseReduction, bool leveling) override
    {
        processingCalls.push_back({noiseReduction, leveling});
    }
    void setMonitoring(const std::optional<AudioDevice>& device, bool confirmedHeadphones,
                       MessageCompletion completion) override
    {
        // Stores the mute count so far. With one muteMonitor() before this call mutesBefore is 1,
        // which proves the mute came first.
        monitors.push_back({device, confirmedHeadphones, std::move(completion), mutes});
    }
    void muteMonitor() override { ++mutes; }
    void setMonitorVolume(float volume) override { volumes.push_back(volume); }
    void verify(int seconds, VerificationEvent event) override { verifications.push_back({seconds, std::move(event)}); }
    void endVerification() override { ++verificationEnds; }

    // --- Driving the service --------------------------------------------

    // Completes the oldest waiting start: nothing for success, else the
    // message with its failure code.
    void completeStart(const std::optional<std::string>& message = std::nullopt,
                       const std::optional<std::string>& code = std::nullopt)
    {
        // The entry leaves the queue before its completion runs, so a completion that starts again
        // adds a new entry and does not disturb this one.
        StartCall call = take(starts, "start");
        // Set before the completion, which may ask for startFailureCode(). Success clears an
        // earlier code, and a code given without a message is dropped.
        startFailureCode_ = message ? code : std::nullopt;
        if (call.completion) {
            call.completion(message);
        }
    }
    // Completes the oldest waiting stop or switch stop.
    void completeStop()
    {
        StopCall call = take(stops, "stop");
        if (call.completion) {
            call.completion();
        }
    }
    void completeQuiet(bool stopped)
    {
        // The argument tells the service whether the engine was quiet enough to stop.
        QuietCall call = take(quietStops, "quiet stop");
        if (call.completion) {
            call.completion(stopped);
        }
    }
    // The session of the newest start.
    int lastSession() const
    {
        // A start still waiting is newer than the completed ones, so it is preferred. With
        // sessions 1 and 2 waiting the answer is 2; once both are completed it comes from startLog
        // and is still 2.
        if (startLog.empty() && starts.empty()) {
            throw std::logic_error("no start was asked for");
        }
        return starts.empty() ? startLog.back() : starts.back().session;
    }
    void report(int session, const WorkerSnapshot& snapshot)
    {
        // Without an installed handler the report is dropped silently; hasReportHandler() lets a
        // test check for one. The session is passed on as given, so a test can also send an
        // outdated one.
        if (report_) {
            report_(session, snapshot);
        }
    }
    void gateReport(int session, std::uint64_t token)
    {
        if (gateReport_) {
            // The last argument is fixed to true, so this helper cannot deliver the opposite
            // answer.
            gateReport_(session, token, true);
        }
    }
    bool hasReportHandler() const { return static_cast<bool>(report_); }

    std::vector<std::string> calls;
    std::deque<StartCall> starts;
    std::deque<StopCall> stops;
    std::deque<QuietCall> quietStops;
    std::vector<MonitorCall> monitors;
    std::vector<GateCall> gates;
    std::vector<bool> pauseProtection;
    std::vector<bool> bypassCalls;
    std::vector<std::pair<bool, bool>> processingCalls;
    std::vector<float> reductions;
    std::vector<float> volumes;
    std::vector<ShortcutHoldEvent> holdEvents;
    std::vector<std::pair<int, VerificationEvent>> verifications;
    // Sessions of starts already completed, oldest first; take() fills it so that lastSession()
    // works after the queue is empty.
    std::vector<int> startLog;
    int mutes = 0;
    int verificationEnds = 0;

private:
    template <typename T>
    T take(std::deque<T>& waiting, const char* what)
    {
        // Completing something the service did not ask for throws and fails the test with the kind
        // of call in the message.
        if (waiting.empty()) {
            throw std::logic_error(std::string("no ") + what + " is waiting");
        }
        T call = std::move(waiting.front());
        waiting.pop_front();
        // Decided at compile time because StopCall has no session member. Quiet stops do have one
        // but do not belong in the log of starts.
        if constexpr (std::is_same_v<T, StartCall>) {
            startLog.push_back(call.session);
        }
        return call;
    }

    // Exists from construction, so the service and the test share the same mailbox from the first
    // call on.
    std::shared_ptr<MeterMailbox> meters_ = std::make_shared<MeterMailbox>();
    std::optional<std::string> startFailureCode_;
    ReportHandler report_;
    GateReportHandler gateReport_;
};

} // namespace ov::testing
