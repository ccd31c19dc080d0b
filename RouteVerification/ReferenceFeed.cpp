#include "ReferenceFeed.h"

#include "TimedAudioBlock.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

namespace ov {

namespace {

// A drain waiting for room in the pipe looks at close() this often.
constexpr int kPollSliceMS = 4;
// A record already partly written gets this long after close() to be
// finished. A cut record is a reference error for the receiver (a header
// alone reads as an invalid record), and the receiver gives the reference
// 3 s after it stops capturing to end, so a reader that falls behind for a
// moment under load must not cost the check; one that is still behind
// after 3 s has lost it anyway. A reader that exits ends the wait at once
// (EPIPE).
constexpr auto kRecordGrace = std::chrono::seconds(3);

sigset_t sigpipeOnly()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

// Linux has no per-descriptor "no SIGPIPE" flag for pipes. The writer's
// thread blocks the signal instead: a write to a pipe without a reader then
// fails with EPIPE and the signal stays pending on this thread only.
void blockSigpipeOnThisThread()
{
    const sigset_t set = sigpipeOnly();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Takes the SIGPIPE that a failed write left pending on this thread.
void discardPendingSigpipe()
{
    const sigset_t set = sigpipeOnly();
    const timespec zero { 0, 0 };
    while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
    }
}

} // namespace

std::shared_ptr<ReferenceFeed> ReferenceFeed::create(int fd)
{
    return std::shared_ptr<ReferenceFeed>(new ReferenceFeed(fd));
}

ReferenceFeed::ReferenceFeed(int fd)
    : fd_(fd)
    , queue_(std::make_unique<SerialQueue>("Orvane.verification.pipe"))
{
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    queue_->async(blockSigpipeOnThisThread);
}

ReferenceFeed::~ReferenceFeed()
{
    std::shared_ptr<RepeatingTimer> timer;
    bool closeHere = false;
    {
        std::lock_guard guard(lock_);
        closeHere = !ended_;
        ended_ = true;
        timer = std::move(timer_);
    }
    if (timer)
        timer->cancel();
    // No drain runs now: a drain holds the feed, and this runs only when
    // nobody does. A close() that ran already queued the close of fd_.
    if (closeHere)
        ::close(fd_);
}

void ReferenceFeed::begin()
{
    std::lock_guard guard(lock_);
    if (ended_ || enabled_)
        return;
    enabled_ = true;
    std::weak_ptr<ReferenceFeed> weak = weak_from_this();
    timer_ = queue_->scheduleRepeating(
        drainInterval, 0,
        [weak] {
            if (auto self = weak.lock())
                self->drain();
        },
        0);
}

void ReferenceFeed::offer(std::uint32_t kind, double time, std::span<const float> samples)
{
    const bool processed = kind == TimedAudioBlock::processedOutput;
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        if (processed && timelineStarted_.load(std::memory_order_relaxed))
            lostPostSamples_.fetch_add(samples.size(), std::memory_order_relaxed);
        return;
    }
    if (!enabled_ || ended_)
        return;
    if (postStart_)
        postSamples_ += lostPostSamples_.exchange(0, std::memory_order_relaxed);
    if (pending_.size() >= maxPending) {
        ++dropped_;
        if (processed && postStart_)
            postSamples_ += samples.size();
        return;
    }
    if (processed) {
        if (!postStart_) {
            postStart_ = time;
            timelineStarted_.store(true, std::memory_order_relaxed);
        }
        time = *postStart_ + double(postSamples_) / TimedAudioBlock::sampleRate;
        postSamples_ += samples.size();
    }
    pending_.push_back(TimedAudioBlock::encode(kind, time, samples));
}

void ReferenceFeed::close()
{
    std::shared_ptr<RepeatingTimer> timer;
    {
        std::lock_guard guard(lock_);
        if (ended_)
            return;
        enabled_ = false;
        ended_ = true;
        pending_.clear();
        timer = std::move(timer_);
    }
    closing_.store(true);
    if (timer)
        timer->cancel();
    if (queue_->isCurrent()) {
        // A drain whose write failed: nothing else writes now.
        ::close(fd_);
    } else {
        // After the drain that may be running; it gives up within a poll
        // slice once it sees closing_.
        queue_->async([fd = fd_] { ::close(fd); });
    }
}

int ReferenceFeed::droppedPackets() const
{
    std::lock_guard guard(lock_);
    return dropped_;
}

bool ReferenceFeed::ended() const
{
    std::lock_guard guard(lock_);
    return ended_;
}

void ReferenceFeed::drain()
{
    {
        std::lock_guard guard(lock_);
        if (ended_)
            return;
        writing_.swap(pending_);
    }
    for (const auto& record : writing_) {
        if (!writeRecord(record)) {
            close();
            break;
        }
    }
    writing_.clear();
}

bool ReferenceFeed::writeRecord(std::span<const std::uint8_t> record)
{
    using Clock = std::chrono::steady_clock;
    const std::size_t size = record.size();
    std::optional<Clock::time_point> giveUpAt;
    while (!record.empty()) {
        // A record not yet begun is not begun after close().
        if (record.size() == size && closing_.load())
            return false;
        const ssize_t written = ::write(fd_, record.data(), record.size());
        if (written > 0) {
            record = record.subspan(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (closing_.load()) {
                if (!giveUpAt)
                    giveUpAt = Clock::now() + kRecordGrace;
                if (Clock::now() >= *giveUpAt)
                    return false;
            }
            pollfd wait { fd_, POLLOUT, 0 };
            (void)::poll(&wait, 1, kPollSliceMS);
            continue;
        }
        if (written < 0 && errno == EPIPE)
            discardPendingSigpipe();
        return false;
    }
    return true;
}

} // namespace ov
