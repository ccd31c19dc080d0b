#pragma once
// The interface through which the audio service drives the engine. The
// engine's one implementation is AudioWorker; service tests implement it
// with a fake. Every operation is called on the main thread and, unless it
// says otherwise, posts its work to the worker queue in call order and
// returns at once; completions and callbacks run on the main queue.

#include "ProcessingMode.h"
#include "ShortcutHoldEvent.h"
#include "WorkerSnapshot.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ov {

struct AudioDevice;
class MeterMailbox;

class AudioWorking {
public:
    // (session, snapshot) of every health report.
    using ReportHandler = std::function<void(int session, const WorkerSnapshot& snapshot)>;
    // (session, gate token, confirmed): a push-to-process press reached the
    // route's destination; confirmed is always true.
    using GateReportHandler = std::function<void(int session, std::uint64_t token, bool confirmed)>;
    // nil on success, else the user-facing message.
    using MessageCompletion = std::function<void(const std::optional<std::string>& message)>;
    using Completion = std::function<void()>;
    using QuietCompletion = std::function<void(bool stopped)>;
    // One line printed by the receiver helper, or one "ERROR " line.
    using VerificationEvent = std::function<void(const std::string& line)>;

    virtual ~AudioWorking() = default;

    // The process's one meter mailbox; always present. The owner reads it
    // once and shares it with the views.
    virtual std::shared_ptr<MeterMailbox> meterMailbox() const = 0;
    // Failure code of the last route start; nothing after a successful
    // start. Main thread; set just before the start completion runs.
    virtual std::optional<std::string> startFailureCode() const = 0;

    // Set on the main thread; called on the main queue.
    virtual void setReport(ReportHandler report) = 0;
    virtual void setGateReport(GateReportHandler gateReport) = 0;

    // Tears down whatever runs and opens a route from `input` to `output`
    // (nothing: meters only). The completion gets nil or the message; the
    // code is in startFailureCode() when it runs.
    virtual void startRoute(const AudioDevice& input, const std::optional<AudioDevice>& output, bool bypass,
                            int session, bool fadeIn, MessageCompletion completion)
        = 0;
    virtual void stop(Completion completion) = 0;
    // Stops the route only when it has been quiet for `seconds` (at least 5)
    // with frames flowing and nothing protecting speech.
    virtual void stopIfQuiet(double seconds, int session, QuietCompletion completion) = 0;
    // Mutes Listen Live at once, fades the route out and tears it down
    // 40 ms later; the completion is never called when a newer route
    // operation takes over in between.
    virtual void stopForSwitch(Completion completion) = 0;

    // The microphone's hardware input level was just lowered by `decibels`.
    virtual void noteHardwareReduction(float decibels) = 0;
    virtual void noteHoldEvent(const ShortcutHoldEvent& event) = 0;
    // A new gate state with its token; followed at once by setProcessingMode
    // with the same values. failOpen is accepted and not used here.
    virtual void setProcessingGate(ProcessingMode mode, bool held, bool failOpen, std::uint64_t token) = 0;
    virtual void setProcessingMode(ProcessingMode mode, bool held, bool failOpen) = 0;
    virtual void setAutomaticPauseProtected(bool isProtected) = 0;
    virtual void setBypass(bool bypass) = 0;
    virtual void setProcessing(bool noiseReduction, bool leveling) = 0;

    // Listen Live on `device`, or off without one.
    virtual void setMonitoring(const std::optional<AudioDevice>& device, bool confirmedHeadphones,
                               MessageCompletion completion)
        = 0;
    // Silences Listen Live at once on the calling thread, without waiting
    // for the worker queue.
    virtual void muteMonitor() = 0;
    // Target volume 0...1; anything else is clamped, non-finite gives 0.
    virtual void setMonitorVolume(float volume) = 0;

    // Starts a delivery check of `seconds` on the running route; every line
    // of the receiver reaches `event` on the main queue.
    virtual void verify(int seconds, VerificationEvent event) = 0;
    virtual void endVerification() = 0;
};

} // namespace ov
