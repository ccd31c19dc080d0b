#pragma once
// The application's side of a delivery check: starts the receiver helper
// with "--seconds <n>" (and the audio-system options this process runs on,
// so that both use the same kind of system), feeds its standard input with
// reference blocks through a ReferenceFeed and reads its standard output
// line by line on the control queue "Orvane.verification.control".
//
// The receiver's lines: "READY " starts the feed, "CAPTURED" closes it,
// "RESULT " or "ERROR " complete the check and close it; every line is
// passed on unchanged (invalid UTF-8 as U+FFFD, lines cut at 200,000 bytes).
// When its output ends the receiver is reaped and, without a result, the
// check reports "ERROR Receiver stopped before producing a result"; a
// launch or read error is "ERROR " with its description, the receiver
// reaped all the same. A cancelled check launches nothing more and passes
// no further line on.

#include "LiveVerifying.h"
#include "Subprocess.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class ReferenceFeed;
class SerialQueue;

class LiveVerification final : public LiveVerifying, public std::enable_shared_from_this<LiveVerification> {
public:
    // Receiver lines are cut to this many bytes; the line feed still ends
    // them.
    static constexpr std::size_t lineLimit = 200000;

    // Prepares the pipes, the feed and the queue; launches nothing. Throws
    // std::system_error when a pipe cannot be made.
    static std::shared_ptr<LiveVerification> create(CheckedExecutable receiver, int seconds,
                                                     std::vector<std::string> audioSystemArguments, Event event);
    // The worker's factory: checks with these audio-system options.
    static LiveVerificationFactory factory(std::vector<std::string> audioSystemArguments);

    ~LiveVerification() override;
    LiveVerification(const LiveVerification&) = delete;
    LiveVerification& operator=(const LiveVerification&) = delete;

    ReferenceFeeding& feed() override { return feeding_; }
    void start() override;
    void cancel() override;

    struct Token; // limits construction to create()
    LiveVerification(const Token&, CheckedExecutable receiver, std::vector<std::string> arguments, Event event);

private:
    // The engine's view of the feed.
    class Feeding final : public ReferenceFeeding {
    public:
        std::shared_ptr<ReferenceFeed> feed;
        void offer(std::uint32_t kind, double time, std::span<const float> samples) override;
        void close() override;
    };

    void run();
    void act(const std::string& line);
    void post(const std::string& line);
    bool isCancelled();

    CheckedExecutable receiver_;
    std::vector<std::string> arguments_;
    Event event_;
    // The receiver's ends, handed to it at the launch.
    UniqueFd childInput_;
    UniqueFd childOutput_;
    // Our end of its standard output; read on the queue only.
    UniqueFd output_;
    Feeding feeding_;

    // Orders a cancellation against the launch.
    std::mutex stateLock_;
    bool cancelled_ = false;            // under stateLock_
    std::optional<Subprocess> process_; // made under stateLock_

    // The control queue only.
    bool completed_ = false;

    // Declared last: it goes first, finishing the run while the rest exists.
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace ov
