#pragma once
// In-process receiver runs for the tests: the run on a thread of its own,
// its lines in a LineLog, a permission whose answer the test scripts, and
// the reference records a test writes to the run's standard input.

#include "LineLog.h"
#include "MicrophonePermission.h"
#include "ReceiverRun.h"
#include "TimedAudioBlock.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace ov::test {

// A permission in a given state; a request is answered at once with
// `answer`, or never when it has none.
class ScriptedPermission final : public MicrophonePermission {
public:
    ScriptedPermission(MicrophoneAuthorization status, std::optional<bool> answer)
        : status_(status)
        , answer_(answer)
    {
    }
    MicrophoneAuthorization status() const override { return status_; }
    void request(Answer answer) override
    {
        ++requests;
        if (answer_)
            answer(*answer_);
        else
            unanswered_ = std::move(answer);
    }
    std::atomic<int> requests { 0 };

private:
    MicrophoneAuthorization status_;
    std::optional<bool> answer_;
    Answer unanswered_;
};

// The write end of a run's standard input.
class ReferencePipe {
public:
    ReferencePipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_ = fds[0];
            write_ = fds[1];
        }
    }
    // The read end stays open: the run's abandoned reader may still be
    // about to read it, and a closed number could name another file.
    ~ReferencePipe() { closeWrite(); }
    ReferencePipe(const ReferencePipe&) = delete;
    ReferencePipe& operator=(const ReferencePipe&) = delete;

    int readEnd() const { return read_; }
    void write(const std::vector<TimedAudioBlock>& blocks)
    {
        for (const TimedAudioBlock& block : blocks) {
            const auto bytes = block.encoded();
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t written = ::write(write_, bytes.data() + at, bytes.size() - at);
                if (written <= 0)
                    return;
                at += std::size_t(written);
            }
        }
    }
    void closeWrite()
    {
        if (write_ >= 0)
            ::close(write_);
        write_ = -1;
    }

private:
    int read_ = -1;
    int write_ = -1;
};

// One run on its own thread.
class InProcessRun {
public:
    InProcessRun(std::vector<std::string> arguments, std::shared_ptr<MicrophonePermission> permission, int input,
                 double deadlineSlack = 30)
    {
        ReceiverEnvironment environment;
        environment.arguments = { "OrvaneReceiver" };
        environment.arguments.insert(environment.arguments.end(), arguments.begin(), arguments.end());
        environment.permission = std::move(permission);
        environment.referenceInput = input;
        environment.writeLine = [this](std::string_view line) { lines.add(line); };
        environment.bundleIdentifier = "com.orvane.receiver.tests";
        environment.deadlineSlack = deadlineSlack;
        environment.deadlinePassed = [this] { ++deadlinesPassed; };
        status_ = std::async(std::launch::async, [environment] { return runReceiver(environment); });
    }
    int status() { return status_.get(); }

    LineLog lines;
    std::atomic<int> deadlinesPassed { 0 };

private:
    std::future<int> status_;
};

// The object of a "RESULT " (or other tagged JSON) line.
inline nlohmann::json payload(const std::optional<std::string>& line, std::string_view tag)
{
    if (!line || !line->starts_with(tag))
        return nullptr;
    return nlohmann::json::parse(line->substr(tag.size()));
}

// The host time of a "READY " line.
inline double readyTime(const std::string& line) { return std::stod(line.substr(6)); }

} // namespace ov::test
