#include "PulseStream.h"

#include "Clocks.h"
#include "PulseDeviceMapping.h"
#include "PulseStatus.h"

#include <pulse/channelmap.h>
#include <pulse/mainloop-api.h>
#include <pulse/sample.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov {

namespace {

// Success flag of a cork or flush, written by its callback.
void storeSuccess(pa_stream*, int success, void* userdata)
{
    *static_cast<int*>(userdata) = success;
}

} // namespace

ov_status PulseStream::Renderer::render(std::span<AudioChannelBuffer> buffers, std::uint32_t wanted) const
{
    if (failure != kOVStatusNoError)
        return failure;
    if (wanted > frames)
        return kOVStatusParamErr;
    const std::size_t count = std::min<std::size_t>(buffers.size(), channels);
    for (std::size_t channel = 0; channel < count; ++channel) {
        const AudioChannelBuffer& buffer = buffers[channel];
        if (!buffer.data)
            continue;
        if (buffer.byteSize < wanted * sizeof(float))
            return kOVStatusParamErr;
        for (std::uint32_t frame = 0; frame < wanted; ++frame)
            buffer.data[frame] = interleaved[std::size_t(frame) * channels + channel];
    }
    return kOVStatusNoError;
}

PulseStream::PulseStream(const StreamRequest& request, const StreamFormat& format)
    : request_(request)
    , format_(format)
    , clock_(format.sampleRate)
{
}

std::unique_ptr<PulseStream> PulseStream::open(const PulseConnection::Options& connection, const Target& target,
    const StreamRequest& request, ov_status& status, const PulseBuffering& buffering)
{
    const bool input = request.direction == StreamDirection::input;
    const StreamFormat& format = target.format;
    if (format.channels == 0 || format.channels > PA_CHANNELS_MAX || !(format.sampleRate >= 1)
        || format.sampleRate > PA_RATE_MAX) {
        status = kOVStatusUnsupportedFormat;
        return nullptr;
    }
    std::unique_ptr<PulseStream> stream(new PulseStream(request, format));
    stream->followTiming_ = target.followTiming;
    stream->fragmentFrames_ = PulseDeviceMapping::fragmentFrames(format.sampleRate, buffering.fragmentSeconds);
    stream->frameBytes_ = sizeof(float) * format.channels;
    stream->renderer_.channels = format.channels;
    if (!input) {
        stream->scratch_.assign(std::size_t(stream->fragmentFrames_) * format.channels, 0.0f);
        stream->buffers_.resize(format.channels);
    }

    PulseConnection::Options options = connection;
    options.threadName = input ? "Orvane.pa-in" : "Orvane.pa-out";
    options.lost = nullptr; // the stream's own state callback sees the loss
    stream->connection_ = PulseConnection::open(options, status);
    if (!stream->connection_)
        return nullptr;

    pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
        static_cast<std::uint8_t>(format.channels) };
    pa_channel_map map;
    if (!pa_channel_map_parse(&map, target.channelMap.c_str()) || map.channels != format.channels)
        pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);

    PulseConnection::Lock lock(*stream->connection_);
    pa_context* context = stream->connection_->context();
    stream->stream_ = pa_stream_new(context, input ? "Orvane capture" : "Orvane playback", &spec, &map);
    if (!stream->stream_) {
        status = stream->connection_->lastStatus();
        return nullptr;
    }
    pa_stream* handle = stream->stream_;
    PulseStream* self = stream.get();
    pa_stream_set_state_callback(handle, &PulseStream::stateChanged, self);
    pa_stream_set_suspended_callback(handle, &PulseStream::suspendedChanged, self);

    const auto fragmentBytes = static_cast<std::uint32_t>(stream->fragmentFrames_ * stream->frameBytes_);
    // Playback: `playbackFragments` in all (30 ms by default), requested one
    // fragment at a time. With ADJUST_LATENCY the server gives the device
    // (tlength - 2 minreq) / 2 of it (5 ms by default); two fragments
    // (tlength = 2 minreq) would leave the device none and make it wake
    // every 0.5 ms. Capture: one fragment at a time.
    const std::uint32_t playbackFragments = std::max<std::uint32_t>(buffering.playbackFragments, 3);
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = input ? static_cast<std::uint32_t>(-1) : playbackFragments * fragmentBytes;
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = input ? static_cast<std::uint32_t>(-1) : fragmentBytes;
    attributes.fragsize = input ? fragmentBytes : static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY
        | PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    int connected = 0;
    if (input) {
        pa_stream_set_read_callback(handle, &PulseStream::readable, self);
        connected = pa_stream_connect_record(handle, target.serverName.c_str(), &attributes, flags);
    } else {
        pa_stream_set_write_callback(handle, &PulseStream::writable, self);
        pa_stream_set_underflow_callback(handle, &PulseStream::discontinuity, self);
        connected = pa_stream_connect_playback(handle, target.serverName.c_str(), &attributes, flags, nullptr, nullptr);
    }
    if (connected < 0) {
        status = stream->connection_->lastStatus();
        return nullptr;
    }
    const bool settled
        = stream->connection_->waitUntil([handle] { return pa_stream_get_state(handle) != PA_STREAM_CREATING; });
    if (!settled || pa_stream_get_state(handle) != PA_STREAM_READY) {
        status = stream->connection_->lastStatus();
        return nullptr;
    }
    status = kOVStatusNoError;
    return stream;
}

PulseStream::~PulseStream()
{
    if (!connection_)
        return;
    {
        PulseConnection::Lock lock(*connection_);
        running_.store(false, std::memory_order_release);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
    }
    connection_.reset();
}

ov_status PulseStream::start()
{
    const ov_status current = status();
    if (current != kOVStatusNoError)
        return current;
    if (isRunning())
        return kOVStatusNoError;
    PulseConnection::Lock lock(*connection_);
    clock_.restart();
    startedAt_ = uptimeSeconds();
    freshAnchor_ = false;
    const bool output = request_.direction == StreamDirection::output;
    ov_status result = kOVStatusNoError;
    if (output) {
        // Playback: drop sound left from before a stop, then fill the
        // buffer before uncorking: the server asked for it while the stream
        // was corked and does not ask again. The fill runs on the loop
        // thread like every other callback.
        result = flush();
        if (result == kOVStatusNoError) {
            running_.store(true, std::memory_order_release);
            firstFillDone_ = false;
            pa_mainloop_api_once(pa_threaded_mainloop_get_api(connection_->mainloop()), &PulseStream::firstFill, this);
            if (!connection_->waitUntil([this] { return firstFillDone_ || status() != kOVStatusNoError; }))
                result = status() != kOVStatusNoError ? status() : kOVStatusBadDevice;
        }
        if (result == kOVStatusNoError)
            result = cork(false);
    } else {
        // Capture: uncork, then drop what was buffered before a stop, which
        // would arrive as a burst of old frames.
        running_.store(true, std::memory_order_release);
        result = cork(false);
        if (result == kOVStatusNoError)
            result = flush();
    }
    if (result != kOVStatusNoError)
        running_.store(false, std::memory_order_release);
    return result;
}

ov_status PulseStream::flush()
{
    int flushed = 0;
    if (connection_->wait(pa_stream_flush(stream_, &storeSuccess, &flushed)) && flushed)
        return kOVStatusNoError;
    if (status() != kOVStatusNoError)
        return status();
    return connection_->isReady() ? connection_->lastStatus() : kOVStatusBadDevice;
}

ov_status PulseStream::stop()
{
    if (!isRunning())
        return kOVStatusNoError;
    PulseConnection::Lock lock(*connection_);
    // Callbacks run under this lock, so none is running now and none calls
    // the owner once the flag is clear.
    running_.store(false, std::memory_order_release);
    if (status() != kOVStatusNoError)
        return kOVStatusNoError;
    return cork(true);
}

ov_status PulseStream::cork(bool corked)
{
    int succeeded = 0;
    if (connection_->wait(pa_stream_cork(stream_, corked ? 1 : 0, &storeSuccess, &succeeded)) && succeeded)
        return kOVStatusNoError;
    if (status() != kOVStatusNoError)
        return status();
    return connection_->isReady() ? connection_->lastStatus() : kOVStatusBadDevice;
}

void PulseStream::readable(pa_stream* stream, size_t, void* userdata)
{
    auto* self = static_cast<PulseStream*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        const auto frames = static_cast<std::uint32_t>(bytes / self->frameBytes_);
        if (self->isRunning()) {
            if (data)
                self->deliverInput(static_cast<const float*>(data), frames);
            else
                self->clock_.skip(frames); // a hole: frames the server lost
        }
        pa_stream_drop(stream);
    }
}

void PulseStream::deliverInput(const float* interleaved, std::uint32_t frames)
{
    // The server's estimate for the first frame read now; the clock filters
    // its jitter.
    const double firstFrame = followTiming_ ? captureAnchor(frames) : monitorAnchor(frames);
    std::uint32_t offset = 0;
    while (offset < frames) {
        const std::uint32_t piece = std::min(fragmentFrames_, frames - offset);
        const AudioTimeStamp time = clock_.next(piece, firstFrame + double(offset) / format_.sampleRate);
        renderer_.interleaved = interleaved + std::size_t(offset) * format_.channels;
        renderer_.frames = piece;
        request_.onInput(request_.context, time, piece, renderer_);
        offset += piece;
    }
    renderer_.interleaved = nullptr;
    renderer_.frames = 0;
}

// The server's timing info of a recording, as it last arrived (not
// libpulse's interpolation, which overshoots on a source that delivers in
// bursts and jumps by tens of milliseconds on a late update): at
// `timestamp` (wall clock, moved onto the monotonic clock), the stream
// stood at a known frame of the source's own timeline. Null without a
// current update.
std::optional<PulseStream::TimingPoint> PulseStream::timingPoint()
{
    requestTiming();
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    if (!info || info->read_index_corrupt || info->write_index_corrupt)
        return std::nullopt;
    const double wallThen = double(info->timestamp.tv_sec) + double(info->timestamp.tv_usec) * 1e-6;
    TimingPoint point;
    point.hostSeconds = uptimeSeconds() - (wallSeconds() - wallThen);
    const double bytesPerSecond = format_.sampleRate * double(frameBytes_);
    // Recorded at `hostSeconds`, not yet read: the server's queue (from
    // the frame the client reads next), the source's buffer and the way
    // here; a monitor source counts its sink's buffer back.
    const double buffered = double(info->write_index - info->read_index) / bytesPerSecond;
    point.offsetSeconds = -(double(info->source_usec) * 1e-6 + buffered + double(info->transport_usec) * 1e-6
        - double(info->sink_usec) * 1e-6);
    if (!std::isfinite(point.hostSeconds) || std::abs(point.offsetSeconds) > 10)
        return std::nullopt;
    return point;
}

// libpulse's own updates slow down to one each 1.5 s, and one update taken
// while the server was late would then hold the clock's estimate off by
// milliseconds for that long: ask for one every 0.1 s instead, one at a
// time.
void PulseStream::requestTiming()
{
    // An answer lost with a cork or a flush is not waited for beyond 1 s.
    const double now = uptimeSeconds();
    if (now - timingRequestedAt_ < (timingPending_ ? 1.0 : 0.1))
        return;
    pa_operation* operation = pa_stream_update_timing_info(stream_, &PulseStream::timingUpdated, this);
    if (!operation)
        return;
    timingPending_ = true;
    timingRequestedAt_ = now;
    pa_operation_unref(operation);
}

void PulseStream::timingUpdated(pa_stream*, int, void* userdata)
{
    static_cast<PulseStream*>(userdata)->timingPending_ = false;
}

// When the oldest frame not yet read met the source. Before the first
// timing update the libpulse estimate serves, and before that the frames
// still buffered bound the latency from below.
double PulseStream::captureAnchor(std::uint32_t bufferedFrames)
{
    if (const auto point = timingPoint())
        return point->hostSeconds + point->offsetSeconds;
    return latencyAnchor(bufferedFrames);
}

// A monitor's times anchor once on the server's timing and then count
// frames. The first timing libpulse holds may date from before the start
// (the stream was made corked, and libpulse's own updates come every
// 1.5 s): on a null sink that slept in 2 s blocks meanwhile, an anchor on
// it put every stamp about 0.7 s early. So the first stamps anchor on
// libpulse's estimate, and the clock anchors again on the first timing the
// server took after the start.
double PulseStream::monitorAnchor(std::uint32_t bufferedFrames)
{
    if (!freshAnchor_) {
        if (const auto point = timingPoint(); point && point->hostSeconds >= startedAt_) {
            freshAnchor_ = true;
            clock_.markDiscontinuity();
            return point->hostSeconds + point->offsetSeconds;
        }
    }
    return clock_.needsAnchor() ? latencyAnchor(bufferedFrames) : std::numeric_limits<double>::quiet_NaN();
}

// The same from libpulse's interpolated latency.
double PulseStream::latencyAnchor(std::uint32_t bufferedFrames) const
{
    const double now = uptimeSeconds();
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0 && !negative)
        return now - static_cast<double>(latency) * 1e-6;
    return now - static_cast<double>(bufferedFrames) / format_.sampleRate;
}

// When the first frame written now will be played: the stream's latency
// before the write.
double PulseStream::playbackAnchor() const
{
    const double now = uptimeSeconds();
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0 && !negative)
        return now + static_cast<double>(latency) * 1e-6;
    return now;
}

void PulseStream::writable(pa_stream* stream, size_t bytes, void* userdata)
{
    auto* self = static_cast<PulseStream*>(userdata);
    if (!self->isRunning())
        return;
    size_t remaining = bytes - bytes % self->frameBytes_;
    while (remaining > 0) {
        void* data = nullptr;
        size_t size = remaining;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
            return;
        size = std::min(size, remaining);
        size -= size % self->frameBytes_;
        if (size == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        self->fillOutput(static_cast<float*>(data), static_cast<std::uint32_t>(size / self->frameBytes_));
        if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        remaining -= size;
    }
}

void PulseStream::firstFill(pa_mainloop_api*, void* userdata)
{
    auto* self = static_cast<PulseStream*>(userdata);
    if (!self->stream_)
        return;
    const size_t writable = pa_stream_writable_size(self->stream_);
    if (writable != static_cast<size_t>(-1) && writable > 0)
        PulseStream::writable(self->stream_, writable, self);
    self->firstFillDone_ = true;
    self->connection_->signal();
}

void PulseStream::fillOutput(float* interleaved, std::uint32_t frames)
{
    const std::uint32_t channels = format_.channels;
    // Playback times anchor on the server's estimate and then count frames:
    // a null sink that still sleeps in long blocks right after a start
    // reports a latency of most of a second that is gone once the stream's
    // own takes hold, and following it would put the first second's times
    // that far off.
    const double firstFrame = clock_.needsAnchor() ? playbackAnchor() : std::numeric_limits<double>::quiet_NaN();
    std::uint32_t offset = 0;
    while (offset < frames) {
        const std::uint32_t piece = std::min(fragmentFrames_, frames - offset);
        for (std::uint32_t channel = 0; channel < channels; ++channel)
            buffers_[channel] = { scratch_.data() + std::size_t(channel) * fragmentFrames_,
                static_cast<std::uint32_t>(piece * sizeof(float)) };
        const double estimate = offset == 0 ? firstFrame : std::numeric_limits<double>::quiet_NaN();
        const AudioTimeStamp time = clock_.next(piece, estimate);
        request_.onOutput(request_.context, time, piece, buffers_);
        float* out = interleaved + std::size_t(offset) * channels;
        for (std::uint32_t frame = 0; frame < piece; ++frame)
            for (std::uint32_t channel = 0; channel < channels; ++channel)
                out[std::size_t(frame) * channels + channel] = scratch_[std::size_t(channel) * fragmentFrames_ + frame];
        offset += piece;
    }
}

void PulseStream::stateChanged(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->failed();
    self->connection_->signal();
}

void PulseStream::failed()
{
    ov_status failure = statusFromPulseError(pa_context_errno(connection_->context()));
    if (failure == kOVStatusNoError)
        failure = kOVStatusBadDevice; // the stream ended without a reason: its device or server is gone
    ov_status expected = kOVStatusNoError;
    if (!status_.compare_exchange_strong(expected, failure, std::memory_order_acq_rel))
        return;
    if (request_.direction == StreamDirection::input && isRunning()) {
        // One last callback whose render fails, so the owner learns of the
        // loss at once instead of from silence.
        renderer_.failure = failure;
        const AudioTimeStamp time = clock_.next(fragmentFrames_, std::numeric_limits<double>::quiet_NaN());
        request_.onInput(request_.context, time, fragmentFrames_, renderer_);
    }
    running_.store(false, std::memory_order_release);
}

void PulseStream::discontinuity(pa_stream*, void* userdata)
{
    static_cast<PulseStream*>(userdata)->clock_.markDiscontinuity();
}

void PulseStream::suspendedChanged(pa_stream* stream, void* userdata)
{
    // Time stops while the device is suspended; on resume the frame count
    // no longer tells the time.
    if (pa_stream_is_suspended(stream) == 1)
        static_cast<PulseStream*>(userdata)->clock_.markDiscontinuity();
}

} // namespace ov
