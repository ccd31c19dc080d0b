#pragma once
// A capture or playback stream of the sound-server backend: one libpulse
// stream on a connection of its own, 32-bit float at the device's own rate
// and channel layout (so the server neither resamples nor remixes), asking
// for small fragments (see PulseBuffering), pinned to its device (DONT_MOVE: when
// the device goes, the stream fails instead of moving to another one).
//
// Callbacks run on the connection's loop thread and carry at most one
// fragment each; their host times come from a StreamClock. A capture from a
// microphone feeds it the server's timing estimate for the first frame at
// every callback (from the timing info, asked for every 0.1 s), so the
// times follow the device's own clock; playback and a null sink's monitor
// give it only the estimate it anchors on (a monitor's from timing the
// server took after the start). The loop thread
// runs nothing but this stream, and the callbacks only copy between the
// server's buffers and buffers sized at open time.
//
// An idle PulseAudio null sink sleeps in blocks of up to 2 s and takes a new
// stream's latency only when its block ends, so on one the first
// callbacks (and the monitor's audio) may come up to 2 s after start();
// since start() fills the playback buffer at once, the gap between two
// output callbacks stays below the engine's 2 s stall limit.
//
// When the server kills the stream (its device vanished) or the server
// goes away, status() turns kOVStatusBadDevice, a running capture stream
// gets one last callback whose render fails with that status, and no
// callback follows.

#include "AudioSystem.h"
#include "PulseConnection.h"
#include "PulseDeviceMapping.h"
#include "StreamClock.h"

#include <pulse/stream.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class PulseStream final : public AudioStream {
public:
    struct Target {
        std::string serverName; // the sink played to, or the source recorded
        std::string channelMap; // the device's, in the server's text form
        StreamFormat format;
        // Capture host times follow the server's timing all along (a
        // microphone's own clock); false: they anchor and count frames (the
        // monitor of a null sink, whose clock is the host's and whose timing
        // jumps by most of a second while the sink still sleeps in long
        // blocks after a start).
        bool followTiming = true;
    };

    // Connects to the server and opens the stream corked (stopped). Null on
    // failure with `status`.
    static std::unique_ptr<PulseStream> open(const PulseConnection::Options& connection, const Target& target,
        const StreamRequest& request, ov_status& status, const PulseBuffering& buffering = {});
    // Stops the callbacks, closes the stream and the connection. Not on the
    // stream's own loop thread.
    ~PulseStream() override;

    StreamFormat format() const override { return format_; }
    ov_status start() override;
    ov_status stop() override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }
    ov_status status() const override { return status_.load(std::memory_order_acquire); }

private:
    // Copies the current piece of a recording into the caller's
    // non-interleaved buffers. Audio thread; RT safe.
    class Renderer final : public InputRenderer {
    public:
        ov_status render(std::span<AudioChannelBuffer> buffers, std::uint32_t frames) const override;
        const float* interleaved = nullptr;
        std::uint32_t frames = 0;
        std::uint32_t channels = 0;
        ov_status failure = kOVStatusNoError;
    };

    PulseStream(const StreamRequest& request, const StreamFormat& format);

    static void readable(pa_stream* stream, size_t bytes, void* self);
    static void writable(pa_stream* stream, size_t bytes, void* self);
    static void stateChanged(pa_stream* stream, void* self);
    static void discontinuity(pa_stream* stream, void* self);
    static void suspendedChanged(pa_stream* stream, void* self);
    static void firstFill(pa_mainloop_api* api, void* self);

    void deliverInput(const float* interleaved, std::uint32_t frames);
    void fillOutput(float* interleaved, std::uint32_t frames);
    struct TimingPoint {
        double hostSeconds = 0; // when the server's timing info was current
        double offsetSeconds = 0; // from then to when the next frame read met the source
    };
    std::optional<TimingPoint> timingPoint();
    void requestTiming();
    static void timingUpdated(pa_stream* stream, int success, void* self);
    double captureAnchor(std::uint32_t bufferedFrames);
    double monitorAnchor(std::uint32_t bufferedFrames);
    double latencyAnchor(std::uint32_t bufferedFrames) const;
    double playbackAnchor() const;
    ov_status cork(bool corked);
    ov_status flush();
    void failed();

    std::unique_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;
    StreamRequest request_;
    StreamFormat format_;
    bool followTiming_ = true;
    std::uint32_t fragmentFrames_ = 0;
    std::size_t frameBytes_ = 0;
    bool firstFillDone_ = false; // under the loop's lock
    StreamClock clock_;
    bool timingPending_ = false; // loop thread
    double timingRequestedAt_ = -1e9; // loop thread
    double startedAt_ = 0; // under the loop's lock
    bool freshAnchor_ = false; // a monitor anchored on timing taken since the start; loop thread
    Renderer renderer_;
    std::vector<float> scratch_; // output: one fragment per channel
    std::vector<AudioChannelBuffer> buffers_; // output: views into scratch_
    std::atomic<bool> running_ { false };
    std::atomic<ov_status> status_ { kOVStatusNoError };
};

} // namespace ov
