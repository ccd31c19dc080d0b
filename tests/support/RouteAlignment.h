#pragma once
// Lines a route's loopback recording up with its microphone: the
// microphone's samples processed offline by the same chain are found in the
// recording by normalised cross-correlation, and the host times of both
// recordings then give the delay from capture to the loopback's input.

#include "StreamTaps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov::test {

struct Match {
    std::ptrdiff_t lag = 0; // loopback index minus reference index
    double correlation = 0;
};

// The lag in firstLag...lastLag (every `step`-th) at which `output` best
// matches `reference[from, from + length)`, by normalised cross-correlation.
inline Match bestMatch(const std::vector<float>& reference, std::size_t from, std::size_t length,
    const std::vector<float>& output, std::ptrdiff_t firstLag, std::ptrdiff_t lastLag, std::ptrdiff_t step = 1)
{
    Match best;
    for (std::ptrdiff_t lag = firstLag; lag <= lastLag; lag += step) {
        const std::ptrdiff_t start = std::ptrdiff_t(from) + lag;
        if (start < 0 || std::size_t(start) + length > output.size())
            continue;
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const double x = reference[from + i];
            const double y = output[std::size_t(start) + i];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        if (c > best.correlation)
            best = { lag, c };
    }
    return best;
}

struct RouteAlignment {
    // First offline sample compared (half a second into the recording).
    std::size_t firstCompared = 0;
    // Where that second of offline output lies in the loopback recording.
    Match route;
    // The chain's own shift in samples (frame collection, RNNoise, limiter
    // look-ahead): which microphone sample a processed one holds.
    std::ptrdiff_t chainShift = 0;
    // From capture to the loopback's input, on the host clock.
    double delaySeconds = 0;
};

// `offline` is the chain's output for `microphone.samples()`; `recorded` the
// loopback's samples. The recording must hold the route's delay (up to
// 0.4 s) beyond the microphone's first half second plus one second.
inline RouteAlignment alignRoute(const StreamRecorder& microphone, const std::vector<float>& reference,
    const StreamRecorder& loopback, const std::vector<float>& recorded, const std::vector<float>& offline, double rate)
{
    RouteAlignment result;
    // Where a reference index lands in the recording by the host times
    // alone; the route's delay comes on top, between 0 and 0.4 s.
    const auto sameTime = std::ptrdiff_t(std::lround((microphone.timeOf(0) - loopback.timeOf(0)) * rate));
    result.firstCompared = std::size_t(std::max<std::ptrdiff_t>(0, std::ptrdiff_t(rate / 2) - sameTime));
    const auto second = std::size_t(rate);
    if (result.firstCompared + second >= offline.size())
        return result;
    const Match coarse = bestMatch(offline, result.firstCompared, second, recorded, sameTime, sameTime + 19200, 8);
    result.route = bestMatch(offline, result.firstCompared, second, recorded, coarse.lag - 8, coarse.lag + 8);
    const Match chain = bestMatch(offline, result.firstCompared, second / 2, reference, -2048, 0);
    result.chainShift = -chain.lag;
    const double capturedAt = microphone.timeOf(std::uint64_t(std::ptrdiff_t(result.firstCompared) + chain.lag));
    const double returnedAt = loopback.timeOf(std::uint64_t(std::ptrdiff_t(result.firstCompared) + result.route.lag));
    result.delaySeconds = returnedAt - capturedAt;
    return result;
}

} // namespace ov::test
