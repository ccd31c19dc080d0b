#pragma once
// Feeds a pipe source with a known signal in real time. PulseAudio's pipe
// source has no clock: it passes on what arrives in its FIFO as fast as it
// comes, so the feeder writes 10 ms chunks on absolute deadlines of the
// monotonic clock, as a sound card would deliver them. PipeWire's pipe
// source instead reads one quantum per cycle of its graph's clock and plays
// silence for what is missing; frames left behind then stay in the FIFO
// and every later frame comes that much later. For it the feeder writes
// `primeSeconds` ahead, a backlog that its own jitter never drains.
// Writes never block; a chunk that does not fit (nobody records the source)
// is dropped, and so is the rest once the source is unloaded. 10 ms of mono
// float is at most 1920 bytes, below PIPE_BUF, so a chunk is written whole
// or not at all.

#include "Clocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ov::test {

class PipeFeeder {
public:
    // Sample `frame` of mono float audio.
    using Signal = std::function<float(std::uint64_t frame)>;

    // `chunkSeconds`: how much audio each write carries. A sound card's
    // server times frames to a fraction of its period; a pipe source can
    // only see when a chunk arrived, so short chunks time it finer.
    static constexpr double defaultChunkSeconds = 0.01;
    PipeFeeder(std::string fifo, double rate, Signal signal, double chunkSeconds = defaultChunkSeconds,
        double primeSeconds = 0)
        : fifo_(std::move(fifo))
        , rate_(rate)
        , signal_(std::move(signal))
        , chunkFrames_(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(rate * chunkSeconds)))
        , primeChunks_(static_cast<std::uint32_t>(std::ceil(primeSeconds / (chunkFrames_ / rate))))
    {
    }
    ~PipeFeeder() { stop(); }
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    // False when the FIFO cannot be opened.
    bool start()
    {
        // A write after the source is gone must fail with EPIPE, not kill
        // the test.
        std::signal(SIGPIPE, SIG_IGN);
        fd_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Host time (CLOCK_MONOTONIC seconds) at which `frame` was written;
    // negative when it was not written.
    double writtenAt(std::uint64_t frame) const
    {
        std::lock_guard guard(lock_);
        for (auto it = chunks_.rbegin(); it != chunks_.rend(); ++it)
            if (frame >= it->first && frame < it->first + chunkFrames_)
                return it->second + double(frame - it->first) / rate_;
        return -1;
    }

    // Host time at which `frame` was due: the start plus the frame at the
    // feeder's rate, the timeline of a device's own clock, whatever delays
    // the feeder's thread had under load. With a prime, the start is that
    // much before the first write.
    double dueAt(std::uint64_t frame) const { return startedAt_.load() + double(frame) / rate_; }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        std::vector<float> chunk(chunkFrames_);
        std::uint64_t frame = 0;
        const auto period
            = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(chunkFrames_ / rate_));
        auto deadline = Clock::now() - period * primeChunks_;
        // steady_clock is CLOCK_MONOTONIC, the host clock.
        startedAt_ = std::chrono::duration<double>(deadline.time_since_epoch()).count();
        while (!stopping_) {
            for (std::uint32_t i = 0; i < chunkFrames_; ++i)
                chunk[i] = signal_(frame + i);
            const auto bytes = static_cast<ssize_t>(chunk.size() * sizeof(float));
            if (::write(fd_, chunk.data(), std::size_t(bytes)) == bytes) {
                std::lock_guard guard(lock_);
                chunks_.emplace_back(frame, uptimeSeconds());
            }
            frame += chunkFrames_;
            deadline += period;
            std::this_thread::sleep_until(deadline);
        }
    }

    std::string fifo_;
    double rate_;
    Signal signal_;
    std::uint32_t chunkFrames_;
    std::uint32_t primeChunks_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_ { false };
    std::atomic<double> startedAt_ { 0 };
    mutable std::mutex lock_;
    std::vector<std::pair<std::uint64_t, double>> chunks_; // first frame, time written; under lock_
};

} // namespace ov::test
