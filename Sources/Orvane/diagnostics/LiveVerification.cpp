/*
 * Runs a helper process for one check and turns its output lines into feed control and events.
 * Construction makes both pipes and hands the write end of the input pipe to the feed; start()
 * then queues one long task that launches the process, reads lines until its output ends and reaps
 * it. A line goes through act(), which moves the feed along, and then post(), which reports it.
 * cancel() works from outside that task and shares only the flag and the process with it, under
 * stateLock_.
 */
#include "LiveVerification.h"

#include "LineReader.h"
#include "NumberFormat.h"
#include "ReferenceFeed.h"
#include "SerialQueue.h"
#include "Utf8Text.h"

#include <system_error>
#include <utility>

namespace ov {

namespace {

constexpr const char* stoppedMessage = "ERROR Receiver stopped before producing a result";

bool startsWith(const std::string& line, std::string_view prefix) { return line.rfind(prefix, 0) == 0; }

} // namespace

// Complete only in this file, so the constructor can be public for make_shared while other code
// cannot make its first argument.
struct LiveVerification::Token {};

std::shared_ptr<LiveVerification> LiveVerification::create(CheckedExecutable receiver, int seconds,
                                                           std::vector<std::string> audioSystemArguments, Event event)
{
    std::vector<std::string> arguments{"--seconds", decimal(seconds)};
    arguments.insert(arguments.end(), audioSystemArguments.begin(), audioSystemArguments.end());
    return std::make_shared<LiveVerification>(Token{}, std::move(receiver), std::move(arguments), std::move(event));
}

LiveVerificationFactory LiveVerification::factory(std::vector<std::string> audioSystemArguments)
{
    return [audioSystemArguments = std::move(audioSystemArguments)](CheckedExecutable receiver, int seconds,
                                                                    Event event) -> std::shared_ptr<LiveVerifying> {
        return create(std::move(receiver), seconds, audioSystemArguments, std::move(event));
    };
}

LiveVerification::LiveVerification(const Token&, CheckedExecutable receiver, std::vector<std::string> arguments,
                                   Event event)
    : receiver_(std::move(receiver))
    , arguments_(std::move(arguments))
    , event_(std::move(event))
{
    Pipe input = Pipe::make();
    Pipe output = Pipe::make();
    childInput_ = std::move(input.read);
    childOutput_ = std::move(output.write);
    output_ = std::move(output.read);
    feeding_.feed = ReferenceFeed::create(input.write.release());
    queue_ = std::make_unique<SerialQueue>("Orvane.verification.control");
}

LiveVerification::~LiveVerification()
{
    // The run holds this object, so no run is left; the feed may still be
    // open when the check was never started.
    feeding_.feed->close();
}

void LiveVerification::start()
{
    // The task holds a strong reference, so the object outlives the run even if its owner lets go.
    queue_->async([self = shared_from_this()] { self->run(); });
}

void LiveVerification::cancel()
{
    std::lock_guard lock(stateLock_);
    cancelled_ = true;
    if (process_)
        process_->terminate();
}

bool LiveVerification::isCancelled()
{
    std::lock_guard lock(stateLock_);
    return cancelled_;
}

void LiveVerification::run()
{
    {
        // Under the lock a cancellation either comes first and prevents the
        // launch, or comes after it and finds a process to terminate.
        std::unique_lock lock(stateLock_);
        if (cancelled_)
            return;
        try {
            // The members give up the receiver's pipe ends here. A write end of the output pipe
            // left open on this side would keep the reader from ever seeing the end.
            process_.emplace(Subprocess::start(receiver_, arguments_,
                                               Subprocess::Streams{std::move(childInput_), std::move(childOutput_), {}}));
        } catch (const std::system_error& error) {
            // post() takes stateLock_ again through isCancelled(), and a std::mutex is not
            // recursive.
            lock.unlock();
            feeding_.feed->close();
            post(std::string("ERROR ") + error.what());
            return;
        }
    }
    LineReader reader(output_.get(), lineLimit);
    try {
        while (const auto line = reader.next())
            act(replacingInvalidUtf8(*line));
    } catch (const std::system_error& error) {
        feeding_.feed->close();
        post(std::string("ERROR ") + error.what());
        // With nobody reading its output the receiver might not exit by itself, so it is told to
        // end before the wait.
        process_->terminate();
        process_->wait();
        return;
    }
    process_->wait();
    feeding_.feed->close();
    if (!completed_)
        post(stoppedMessage);
}

void LiveVerification::act(const std::string& line)
{
    if (startsWith(line, "READY "))
        feeding_.feed->begin();
    if (line == "CAPTURED")
        feeding_.feed->close();
    if (startsWith(line, "RESULT ") || startsWith(line, "ERROR ")) {
        completed_ = true;
        feeding_.feed->close();
    }
    post(line);
}

// The flag's lock is released before the handler runs, so the handler may call cancel() itself.
void LiveVerification::post(const std::string& line)
{
    // Lines of a check that was cancelled matter to no one any more.
    if (event_ && !isCancelled())
        event_(line);
}

// Takes no stateLock_, which run() holds during the launch, so the caller is not held up by it.
void LiveVerification::Feeding::offer(std::uint32_t kind, double time, std::span<const float> samples)
{
    feed->offer(kind, time, samples);
}

void LiveVerification::Feeding::close() { feed->close(); }

} // namespace ov
