#pragma once
// Test ends of AudioSystem streams: a recorder for input streams (keeps the
// first channel, the stamps and every render status) and a player for
// output streams (plays a signal on every channel and keeps the stamps).
// Their callbacks lock a mutex and allocate: test code, not an RT path.

#include "AudioSystem.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace ov::test {

struct CallbackRecord {
    AudioTimeStamp time;
    std::uint32_t frames = 0;
    std::uint64_t firstSample = 0; // index of its first frame among those kept or played
    ov_status render = kOVStatusNoError;
};

class StreamRecorder {
public:
    StreamRecorder()
        : first_(8192)
        , second_(8192)
    {
    }
    StreamRecorder(const StreamRecorder&) = delete;
    StreamRecorder& operator=(const StreamRecorder&) = delete;

    StreamRequest request(AudioObjectID device)
    {
        return {device, StreamDirection::input, this, &StreamRecorder::onInput, nullptr};
    }

    // Waits until `done` holds for the records and samples; false after
    // `seconds`.
    bool waitUntil(const std::function<bool(const std::vector<CallbackRecord>&, const std::vector<float>&)>& done,
        double seconds = 10)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(
            guard, std::chrono::duration<double>(seconds), [&] { return done(records_, samples_); });
    }
    bool waitForSamples(std::size_t count, double seconds = 10)
    {
        return waitUntil(
            [count](const auto&, const std::vector<float>& samples) { return samples.size() >= count; }, seconds);
    }
    std::vector<float> samples() const
    {
        std::lock_guard guard(lock_);
        return samples_;
    }
    std::vector<CallbackRecord> records() const
    {
        std::lock_guard guard(lock_);
        return records_;
    }
    // Host time of kept sample `index`; negative when there is none.
    double timeOf(std::uint64_t index) const
    {
        std::lock_guard guard(lock_);
        for (const CallbackRecord& record : records_)
            if (record.render == kOVStatusNoError && index >= record.firstSample
                && index < record.firstSample + record.frames)
                return record.time.hostSeconds + double(index - record.firstSample) / rate_;
        return -1;
    }
    void setRate(double rate) { rate_ = rate; }

private:
    static void onInput(void* context, const AudioTimeStamp& time, std::uint32_t frames, const InputRenderer& renderer)
    {
        auto* self = static_cast<StreamRecorder*>(context);
        const std::uint32_t kept = std::min<std::uint32_t>(frames, 8192);
        AudioChannelBuffer buffers[2] = { { self->first_.data(), kept * 4 }, { self->second_.data(), kept * 4 } };
        const ov_status status = renderer.render(buffers, kept);
        std::lock_guard guard(self->lock_);
        self->records_.push_back({ time, frames, self->samples_.size(), status });
        if (status == kOVStatusNoError)
            self->samples_.insert(self->samples_.end(), self->first_.begin(), self->first_.begin() + kept);
        self->changed_.notify_all();
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<float> samples_;
    std::vector<CallbackRecord> records_;
    double rate_ = 48000;
    std::vector<float> first_; // audio thread only
    std::vector<float> second_; // audio thread only
};

class StreamPlayer {
public:
    using Signal = std::function<float(std::uint64_t frame)>;
    StreamPlayer(double rate, Signal signal)
        : rate_(rate)
        , signal_(std::move(signal))
    {
    }

    StreamRequest request(AudioObjectID device)
    {
        return {device, StreamDirection::output, this, nullptr, &StreamPlayer::onOutput};
    }
    // Host time at which frame `frame` is played; negative if not yet.
    double playedAt(std::uint64_t frame) const
    {
        std::lock_guard guard(lock_);
        for (const CallbackRecord& record : records_)
            if (frame >= record.firstSample && frame < record.firstSample + record.frames)
                return record.time.hostSeconds + double(frame - record.firstSample) / rate_;
        return -1;
    }
    std::uint64_t framesPlayed() const
    {
        std::lock_guard guard(lock_);
        return frame_;
    }

private:
    static void onOutput(
        void* context, const AudioTimeStamp& time, std::uint32_t frames, std::span<AudioChannelBuffer> buffers)
    {
        auto* self = static_cast<StreamPlayer*>(context);
        std::lock_guard guard(self->lock_);
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            const float value = self->signal_(self->frame_ + frame);
            for (AudioChannelBuffer& buffer : buffers)
                if (buffer.data && buffer.byteSize >= (frame + 1) * 4)
                    buffer.data[frame] = value;
        }
        self->records_.push_back({ time, frames, self->frame_, kOVStatusNoError });
        self->frame_ += frames;
    }

    double rate_;
    Signal signal_;
    mutable std::mutex lock_;
    std::vector<CallbackRecord> records_;
    std::uint64_t frame_ = 0;
};

} // namespace ov::test
