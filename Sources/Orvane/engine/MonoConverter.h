#pragma once
// Changes the sample rate of a mono 32-bit float stream block by block,
// keeping its state between blocks (one continuous stream, never flushed),
// over libsoxr at its high quality. Equal rates pass blocks through
// untouched. Used by one thread at a time (the worker queue or the self
// test); after construction nothing is allocated.

#include "RouteError.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct soxr;

namespace ov {

class MonoConverter final {
public:
    // The largest block convert() accepts.
    static constexpr std::size_t capacity = 8192;
    // Output room of one pass: any ratio up to 4:1 upward fits one pass.
    static constexpr std::size_t destinationCapacity = 32768;
    // Passes of one convert() call before it gives up.
    static constexpr int maxPasses = 16;

    // Rates in Hz. Throws RouteError "Cannot allocate conversion buffers"
    // for a rate that is not a positive finite number or when the buffers
    // cannot be had, and "Unsupported sample-rate conversion" when libsoxr
    // refuses the pair.
    MonoConverter(double fromRate, double toRate);
    ~MonoConverter();
    MonoConverter(const MonoConverter&) = delete;
    MonoConverter& operator=(const MonoConverter&) = delete;

    // Converts one block and calls emit(std::span<const float>) zero or more
    // times, in order, before it returns, with pieces of at most 8192
    // samples; each span is valid only during its call. Equal rates: emit exactly once with `samples` itself, even when
    // empty. Returns the failure, if any, instead of throwing, because it
    // runs on the worker tick: "Audio block exceeds conversion capacity"
    // (more than 8192 samples; nothing emitted), "Audio conversion failed",
    // "Audio converter did not drain" (16 full passes). An exception thrown
    // by emit propagates.
    template <class Emit>
    [[nodiscard]] std::optional<RouteError> convert(std::span<const float> samples, Emit&& emit)
    {
        if (samples.size() > capacity)
            return RouteError("Audio block exceeds conversion capacity");
        if (!converter_) {
            emit(samples);
            return std::nullopt;
        }
        stage(samples);
        for (int pass = 0; pass < maxPasses; ++pass) {
            const Pass result = runPass();
            if (result == Pass::failed) {
                staged_ = 0;
                return RouteError("Audio conversion failed");
            }
            // Pieces of at most 8192 samples: a piece can go straight on into
            // another converter.
            for (std::size_t offset = 0; offset < produced_; offset += capacity)
                emit(std::span<const float>(destination_.data() + offset, std::min(capacity, produced_ - offset)));
            if (result == Pass::ranDry)
                return std::nullopt;
        }
        // What was not taken is dropped, so the next block still fits.
        staged_ = 0;
        return RouteError("Audio converter did not drain");
    }

    double fromRate() const { return fromRate_; }
    double toRate() const { return toRate_; }
    bool passesThrough() const { return !converter_; }
    // The converter's delay in seconds: what its filters hold back once
    // primed; 0 when it passes blocks through.
    double primingDelaySeconds() const { return primingDelaySeconds_; }

private:
    struct SoxrDeleter {
        void operator()(soxr* converter) const;
    };
    enum class Pass { ranDry, haveData, failed };

    void stage(std::span<const float> samples);
    Pass runPass();
    void prime();

    double fromRate_;
    double toRate_;
    std::unique_ptr<soxr, SoxrDeleter> converter_;
    // Input not yet handed to libsoxr: fewer than one chunk between calls,
    // plus the block being converted.
    std::vector<float> source_;
    std::size_t staged_ = 0;
    std::vector<float> destination_;
    std::size_t produced_ = 0;
    // Input handed to libsoxr per call, 1 ms of the source rate; see prime().
    std::size_t chunk_ = 1;
    // Output room that one chunk needs, so libsoxr always takes whole chunks.
    std::size_t chunkOutput_ = 1;
    double primingDelaySeconds_ = 0.0;
};

} // namespace ov
