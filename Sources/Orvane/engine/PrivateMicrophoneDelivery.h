#pragma once
// Keeps delivery to the private microphone alive for one route. Frames go
// to the current producer; when delivery breaks (a refused frame, a full
// queue, a session error, or 2 s without accepted-sample progress after an
// offer) the supervisor records PRIVATE_DELIVERY_FAULT, drops the producer
// and opens a new session in the background with back-off (0.25, 0.5, 1,
// 2, 4, then 8 s), while the engine keeps processing. A recovery counts
// once the new producer's first samples are accepted; 5 s of stable
// delivery after it resets the back-off.
//
// Every operation and callback runs on the engine's queue. Scheduled
// opens and reopen results hold the supervisor weakly and carry the
// generation they were made for, so a stop or a newer recovery turns them
// into no-ops. Hold it in a std::shared_ptr.

#include "AudioDevice.h"
#include "AudioEventRecording.h"
#include "PrivateInputFeeding.h"
#include "RouteError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ov {

class SerialQueue;

class PrivateMicrophoneDelivery final : public std::enable_shared_from_this<PrivateMicrophoneDelivery> {
public:
    // Proof point for a push-to-process press: delivered once the same
    // generation's accepted count reaches `target` samples.
    struct Ticket {
        int generation = 0;
        std::uint64_t target = 0;
        bool operator==(const Ticket&) const = default;
    };

    using Work = std::function<void()>;
    // A replacement producer, or why none could be opened.
    using ReopenResult = std::variant<std::shared_ptr<PrivateInputFeeding>, RouteError>;
    using ReopenCompletion = std::function<void(ReopenResult)>;

    // What the supervisor reaches outside itself; `standard` gives the
    // worker's wiring.
    struct Environment {
        std::function<void(Work)> post;                     // run on the engine queue
        std::function<void(double, Work)> schedule;         // run there after a delay in seconds
        std::function<double()> clock;                      // seconds
        std::function<void(const AudioDevice&, ReopenCompletion)> reopen;
        AudioEventRecording* events = nullptr;              // not owned; outlives the supervisor

        // The engine queue (held weakly), system uptime,
        // OwnedInputProducer::reopen and the shared event log.
        static Environment standard(const std::shared_ptr<SerialQueue>& queue);
    };

    static constexpr double progressTimeoutSeconds = 2.0;
    static constexpr double stableResetSeconds = 5.0;
    static constexpr int maxFailures = 16;

    PrivateMicrophoneDelivery(AudioDevice device, std::shared_ptr<PrivateInputFeeding> producer, Environment environment);
    // Stops a remaining producer.
    ~PrivateMicrophoneDelivery();

    PrivateMicrophoneDelivery(const PrivateMicrophoneDelivery&) = delete;
    PrivateMicrophoneDelivery& operator=(const PrivateMicrophoneDelivery&) = delete;

    // Passes one processed frame on; counts it as dropped while no
    // producer takes it.
    void offer(std::span<const float> frame);
    // The health check, with each worker report (about every 0.2 s).
    void poll();
    // Ends supervision: the producer is stopped and dropped; counters and
    // the issue stay readable.
    void stop();

    bool isDelivering() const;
    std::optional<Ticket> ticketForLastOffer() const;

    const AudioDevice& device() const { return device_; }
    const std::shared_ptr<PrivateInputFeeding>& producer() const { return producer_; }
    bool active() const { return active_; }
    int generation() const { return generation_; }
    int failures() const { return failures_; }
    bool recovering() const { return recovering_; }
    std::uint64_t recoveries() const { return recoveries_; }
    std::uint64_t droppedFrames() const { return droppedFrames_; }
    std::uint64_t acceptedBefore() const { return acceptedBefore_; }
    const std::optional<std::string>& issue() const { return issue_; }
    // Accepted samples of the whole route: earlier producers plus this one.
    std::uint64_t totalAcceptedSamples() const;

    // The issue text's fixed beginning.
    static constexpr const char* interruptionMessage =
        "Orvane Mic delivery interrupted; reconnecting automatically. Live input and processing continue. ";

private:
    void recover(const std::string& reason);
    void scheduleOpen();
    void finishReopen(int generation, ReopenResult result);
    double now() const { return environment_.clock(); }

    AudioDevice device_;
    Environment environment_;
    std::shared_ptr<PrivateInputFeeding> producer_;
    bool active_ = true;
    int generation_ = 0;
    int failures_ = 0;
    std::optional<double> stableSince_;
    std::uint64_t acceptedBefore_ = 0;
    std::uint64_t lastAccepted_ = 0;
    double lastProgressAt_ = 0;
    bool hasOffered_ = false;
    double progressTimeout_ = progressTimeoutSeconds;
    bool recovering_ = false;
    std::uint64_t recoveries_ = 0;
    std::uint64_t droppedFrames_ = 0;
    std::optional<std::string> issue_;
};

} // namespace ov
