#include "MonoConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace ov {

void MonoConverter::SoxrDeleter::operator()(soxr* converter) const
{
    soxr_delete(converter);
}

MonoConverter::MonoConverter(double fromRate, double toRate) : fromRate_(fromRate), toRate_(toRate)
{
    const auto usable = [](double rate) { return std::isfinite(rate) && rate > 0.0; };
    if (!usable(fromRate) || !usable(toRate))
        throw RouteError("Cannot allocate conversion buffers");
    if (fromRate == toRate)
        return;

    chunk_ = std::max<std::size_t>(1, static_cast<std::size_t>(fromRate / 1000.0));
    chunkOutput_ = static_cast<std::size_t>(std::ceil(static_cast<double>(chunk_) * toRate / fromRate)) + 2;
    if (chunkOutput_ > destinationCapacity)
        throw RouteError("Unsupported sample-rate conversion");
    try {
        source_.assign(capacity + chunk_, 0.0f);
        destination_.assign(destinationCapacity, 0.0f);
    } catch (const std::bad_alloc&) {
        throw RouteError("Cannot allocate conversion buffers");
    }

    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the converter runs inside the worker's tick. libsoxr's
    // default large DFT (2^17 points) holds back up to 94 ms of a stream
    // from 8 kHz and 26 ms from 16 kHz; 2^10 points keep that to 53 ms and
    // 15 ms (44.1 kHz: 5 ms) for a little more work per sample.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 10;
    runtime.log2_large_dft_size = 10;
    converter_.reset(soxr_create(fromRate, toRate, 1, &error, &io, &quality, &runtime));
    if (error || !converter_)
        throw RouteError("Unsupported sample-rate conversion");
    prime();
}

MonoConverter::~MonoConverter() = default;

void MonoConverter::prime()
{
    // libsoxr grows its internal queues by the size of each request, the
    // first time that size does not fit. Two 16384-sample blocks of silence
    // grow every queue far beyond what 1 ms chunks ever need, so later
    // calls never allocate, whatever the block sizes the caller brings.
    // The silence stays in the filters as their ordinary delay, which the
    // stream would have at its start anyway.
    constexpr std::size_t primeSamples = 16384;
    const std::vector<float> silence(primeSamples, 0.0f);
    std::vector<float> discarded(
        static_cast<std::size_t>(std::ceil(static_cast<double>(primeSamples) * toRate_ / fromRate_)) + 64);
    for (int round = 0; round < 2; ++round) {
        std::size_t taken = 0;
        while (taken < primeSamples) {
            std::size_t inDone = 0;
            std::size_t outDone = 0;
            if (soxr_process(converter_.get(), silence.data() + taken, primeSamples - taken, &inDone, discarded.data(),
                             discarded.size(), &outDone)
                || inDone == 0)
                throw RouteError("Unsupported sample-rate conversion");
            taken += inDone;
        }
    }
    // Drain what is ready, so the real stream starts behind the delay only.
    std::size_t inDone = 0;
    std::size_t outDone = 0;
    do {
        if (soxr_process(converter_.get(), silence.data(), 0, &inDone, discarded.data(), discarded.size(), &outDone))
            throw RouteError("Unsupported sample-rate conversion");
    } while (outDone == discarded.size());
    primingDelaySeconds_ = soxr_delay(converter_.get()) / toRate_;
}

void MonoConverter::stage(std::span<const float> samples)
{
    // Non-finite samples would ring through the filters for their whole
    // length; they enter as silence.
    float* out = source_.data() + staged_;
    for (float x : samples)
        *out++ = std::isfinite(x) ? x : 0.0f;
    staged_ += samples.size();
}

MonoConverter::Pass MonoConverter::runPass()
{
    // Whole 1 ms chunks only: a fixed request size keeps libsoxr's queues
    // at the sizes prime() gave them. Less than a chunk waits for the next
    // block (under 1 ms of extra latency).
    produced_ = 0;
    std::size_t used = 0;
    bool dry = false;
    while (!dry) {
        if (destinationCapacity - produced_ < chunkOutput_)
            break;
        const bool whole = staged_ - used >= chunk_;
        // Without a whole chunk, one empty request collects what the filters
        // finished (an empty request does not end the stream).
        const std::size_t length = whole ? chunk_ : 0;
        std::size_t inDone = 0;
        std::size_t outDone = 0;
        if (soxr_process(converter_.get(), source_.data() + used, length, &inDone, destination_.data() + produced_,
                         destinationCapacity - produced_, &outDone))
            return Pass::failed;
        if (whole && inDone == 0 && outDone == 0)
            return Pass::failed;
        used += inDone;
        produced_ += outDone;
        dry = !whole;
    }
    std::copy(source_.begin() + static_cast<std::ptrdiff_t>(used),
              source_.begin() + static_cast<std::ptrdiff_t>(staged_), source_.begin());
    staged_ -= used;
    return dry ? Pass::ranDry : Pass::haveData;
}

} // namespace ov
