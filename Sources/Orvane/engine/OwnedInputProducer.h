#pragma once
// Feeds the private microphone from the engine's queue: opens the signed
// session on the shared producer queue ("Orvane.private-input"), takes
// 480-sample frames without ever blocking the engine, fades 20 ms in on a
// route start or switch and 20 ms out on request, and drains the session's
// 12-slot queue into the driver from a 2 ms timer on the producer queue.
// Logs nothing and never retries; the delivery supervisor replaces a
// producer whose session failed.

#include "AudioDevice.h"
#include "PrivateInputFeeding.h"
#include "RouteError.h"

#include <array>
#include <functional>
#include <memory>
#include <variant>

namespace ov {

class RepeatingTimer;
class SerialQueue;

class OwnedInputProducer final : public PrivateInputFeeding, public std::enable_shared_from_this<OwnedInputProducer> {
public:
    using Result = std::variant<std::shared_ptr<PrivateInputFeeding>, RouteError>;
    using Completion = std::function<void(Result)>;

    // How long the engine waits for the driver to answer the handshake. A
    // healthy handshake takes well under 10 ms; a driver that has not
    // answered in 2 s is treated like a stalled one (the supervisor's
    // progress timeout is also 2 s) instead of holding the engine's queue.
    static constexpr double handshakeTimeoutSeconds = 2.0;
    static constexpr double drainIntervalSeconds = 0.002;  // 2 ms
    static constexpr double drainLeewaySeconds = 0.0003;   // 300 us
    static constexpr int fadeSamples = 960;                 // gain step 1/960: a full fade is 20 ms

    // Opens a session with the device's id on the producer queue and waits
    // for it, at most `timeoutSeconds`. Throws RouteError "Orvane Mic could
    // not open its private input (Core Audio <status>). BlackHole has not
    // been changed." with the session layer's status, or with 'stop' when
    // the driver did not answer in time (a session that opens later is
    // closed at once). Engine queue; blocks up to the timeout.
    static std::shared_ptr<OwnedInputProducer> open(const AudioDevice& device, bool fadeIn,
                                                    double timeoutSeconds = handshakeTimeoutSeconds);
    // Opens a replacement on the producer queue without blocking the caller
    // and calls `completion` there with a producer (fade-in on) or the same
    // RouteError. The caller moves the result to its own queue.
    static void reopen(const AudioDevice& device, Completion completion);

    // The producer queue, made on first use and kept for the process.
    static SerialQueue& ipc();
    // The route error text for a session status.
    static std::string openFailureMessage(std::int32_t status);

    // Sends the close request if stop() did not, and frees the session, on
    // the producer queue.
    ~OwnedInputProducer() override;

    bool offer(std::span<const float> frame) override;
    void stop() override;
    EventFields failureDetails() const override;
    ov_owned_stats_record stats() const override;
    void fadeOut() override;

    struct Token; // limits construction to the factories

    OwnedInputProducer(const Token&, ov_owned* feed, bool fadeIn);

private:
    static std::shared_ptr<OwnedInputProducer> start(ov_owned* feed, bool fadeIn);

    ov_owned* feed_;
    float transitionGain_;
    float targetGain_ = 1.0f;
    std::array<float, OV_OWNED_FRAME_SAMPLES> scratch_{};
    std::shared_ptr<RepeatingTimer> timer_; // producer queue only
};

} // namespace ov
