#include "WaveformAnalysis.h"

#include "VerificationError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ov::WaveformAnalysis {

namespace {

constexpr double kBlockRate = TimedAudioBlock::sampleRate;
// The grids start 0.1 s before the first reference block and end 0.5 s
// after the later end of the two sides; a span of 70 s or more is not a
// capture of this system.
constexpr double kBaseMargin = 0.1;
constexpr double kEndMargin = 0.5;
constexpr double kSpanLimit = 70;

// Coarse stage at 8 kHz: half-second windows (4000 points) every quarter
// second; a window needs more than 3900 finite points and a mean square
// above 1e-9 (-90 dBFS) to be searched.
constexpr double kCoarseRate = 8000;
constexpr std::size_t kWindow = 4000;
constexpr std::size_t kWindowStep = 2000;
constexpr std::size_t kWindowMinFinite = 3900;
constexpr double kWindowMinPower = 1e-9;
// Lags of -50 ms to +500 ms in steps of two points, over every second point
// of the window: 2201 lags of 2000 pairs, at least 1900 of them present.
constexpr long kCoarseFirstLag = -400;
constexpr long kCoarseLastLag = 4000;
constexpr long kCoarseLagStep = 2;
constexpr std::size_t kCoarseStride = 2;
constexpr std::size_t kCoarsePairs = kWindow / kCoarseStride;
constexpr std::size_t kCoarseMinPairs = 1900;

// Fine stage at 48 kHz: 31 lags around six times the coarse lag, over every
// point of the same half second, at least 22800 pairs present.
constexpr double kFineRate = 48000;
constexpr long kFineRatio = 6;
constexpr long kFineReach = 15;
constexpr std::size_t kFinePairs = kWindow * kFineRatio;
constexpr std::size_t kFineMinPairs = 22800;

// Below this a side is flat: its correlation means nothing.
constexpr double kVarianceFloor = 1e-12;
constexpr double kNoCorrelation = -1;

using Grid = std::vector<float>;

// The blocks resampled by linear interpolation onto `count` points from
// host time `base` at `rate` points per second; points no block covers stay
// NaN, and a later block overwrites an earlier one where they overlap.
Grid grid(std::span<const TimedAudioBlock> blocks, double base, std::size_t count, double rate)
{
    Grid values(count, std::numeric_limits<float>::quiet_NaN());
    if (count == 0)
        return values;
    const double lastIndex = double(count - 1);
    for (const TimedAudioBlock& block : blocks) {
        const std::size_t n = block.samples.size();
        const double t = block.time;
        if (!(t > 0) || n < 2)
            continue;
        const double first = std::ceil(rate * (t - base));
        const double last = std::floor(rate * (t + double(n - 1) / kBlockRate - base));
        // Also skips a block whose bounds are not finite.
        if (!(last >= 0) || !(first <= lastIndex))
            continue;
        const auto from = std::size_t(std::max(first, 0.0));
        const auto to = std::size_t(std::min(last, lastIndex));
        const float* s = block.samples.data();
        for (std::size_t j = from; j <= to; ++j) {
            const double p = (base + double(j) / rate - t) * kBlockRate;
            const double whole = std::trunc(p);
            if (whole < 0 || whole + 1 >= double(n))
                continue;
            const auto i = std::size_t(whole);
            values[j] = s[i] + (s[i + 1] - s[i]) * float(p - whole);
        }
    }
    return values;
}

// Pearson correlation over the pairs (x[i], y[i + lag]) for i = start,
// start + stride, ... (`positions` of them) that lie inside both grids and
// are both finite, in double precision; -1 below `minPairs` pairs or for a
// flat side.
double correlation(const Grid& x, const Grid& y, std::size_t start, std::size_t positions, std::size_t stride,
                   long lag, std::size_t minPairs)
{
    // The positions k whose i and i + lag lie inside the grids.
    const auto signedStart = static_cast<long>(start);
    const auto signedStride = static_cast<long>(stride);
    long kFrom = 0;
    if (signedStart + lag < 0)
        kFrom = (-(signedStart + lag) + signedStride - 1) / signedStride;
    const long xLimit = static_cast<long>(x.size()) - signedStart;
    const long yLimit = static_cast<long>(y.size()) - signedStart - lag;
    long kTo = static_cast<long>(positions);
    if (xLimit <= 0 || yLimit <= 0)
        kTo = 0;
    else
        kTo = std::min({ kTo, (xLimit + signedStride - 1) / signedStride, (yLimit + signedStride - 1) / signedStride });

    double n = 0;
    double sx = 0;
    double sy = 0;
    double sxx = 0;
    double syy = 0;
    double sxy = 0;
    for (long k = kFrom; k < kTo; ++k) {
        const long i = signedStart + k * signedStride;
        const float fx = x[std::size_t(i)];
        const float fy = y[std::size_t(i + lag)];
        if (!std::isfinite(fx) || !std::isfinite(fy))
            continue;
        const double a = fx;
        const double b = fy;
        n += 1;
        sx += a;
        sy += b;
        sxx += a * a;
        syy += b * b;
        sxy += a * b;
    }
    if (n < double(minPairs))
        return kNoCorrelation;
    const double vx = sxx - sx * sx / n;
    const double vy = syy - sy * sy / n;
    if (vx < kVarianceFloor || vy < kVarianceFloor)
        return kNoCorrelation;
    return (sxy - sx * sy / n) / std::sqrt(vx * vy);
}

struct Window {
    std::size_t start = 0;
    double power = 0;
};

// The reference's loud half-second windows, loudest first (equal powers in
// their order by start), at most `candidates` of them.
std::vector<Window> loudestWindows(const Grid& reference, std::size_t candidates)
{
    std::vector<Window> windows;
    for (std::size_t s = 0; s + kWindow < reference.size(); s += kWindowStep) {
        std::size_t finite = 0;
        double sum = 0;
        for (std::size_t i = s; i < s + kWindow; ++i) {
            const float value = reference[i];
            if (!std::isfinite(value))
                continue;
            ++finite;
            sum += double(value * value);
        }
        if (finite > kWindowMinFinite && sum / double(finite) > kWindowMinPower)
            windows.push_back({ s, sum / double(finite) });
    }
    std::stable_sort(windows.begin(), windows.end(),
                     [](const Window& a, const Window& b) { return a.power > b.power; });
    if (windows.size() > candidates)
        windows.resize(candidates);
    return windows;
}

double endOf(const TimedAudioBlock& block) { return block.time + double(block.samples.size()) / kBlockRate; }

} // namespace

std::optional<MatchResult> match(std::span<const TimedAudioBlock> reference, std::span<const TimedAudioBlock> received,
                                 int candidates)
{
    if (reference.empty() || received.empty() || candidates <= 0)
        return std::nullopt;
    const double base = reference.front().time - kBaseMargin;
    const double span = std::max(endOf(reference.back()), endOf(received.back())) - base + kEndMargin;
    if (!(span > 0 && span < kSpanLimit))
        return std::nullopt;

    const auto coarseCount = static_cast<std::size_t>(span * kCoarseRate);
    if (coarseCount <= kWindow)
        return std::nullopt;
    Grid coarseReference = grid(reference, base, coarseCount, kCoarseRate);
    const std::vector<Window> windows = loudestWindows(coarseReference, std::size_t(candidates));
    if (windows.empty())
        return std::nullopt;
    Grid coarseReceived = grid(received, base, coarseCount, kCoarseRate);

    double bestCoarse = 0; // the first lag taken must correlate positively
    Window bestWindow;
    long bestLag = 0;
    for (const Window& window : windows) {
        for (long lag = kCoarseFirstLag; lag <= kCoarseLastLag; lag += kCoarseLagStep) {
            const double r = correlation(coarseReference, coarseReceived, window.start, kCoarsePairs, kCoarseStride,
                                         lag, kCoarseMinPairs);
            if (r > bestCoarse) {
                bestCoarse = r;
                bestWindow = window;
                bestLag = lag;
            }
        }
    }
    if (!(bestCoarse > 0))
        return std::nullopt;
    // The coarse grids are done with: free them before the six times
    // larger fine ones exist.
    Grid().swap(coarseReference);
    Grid().swap(coarseReceived);

    const auto fineCount = static_cast<std::size_t>(span * kFineRate);
    const Grid fineReference = grid(reference, base, fineCount, kFineRate);
    const Grid fineReceived = grid(received, base, fineCount, kFineRate);
    double bestFine = kNoCorrelation;
    long bestFineLag = 0;
    for (long lag = kFineRatio * bestLag - kFineReach; lag <= kFineRatio * bestLag + kFineReach; ++lag) {
        const double r = correlation(fineReference, fineReceived, bestWindow.start * kFineRatio, kFinePairs, 1, lag,
                                     kFineMinPairs);
        if (r > bestFine) {
            bestFine = r;
            bestFineLag = lag;
        }
    }
    if (!(bestFine > 0))
        return std::nullopt;
    return MatchResult { bestFine, double(bestFineLag) / (kFineRate / 1000), std::sqrt(bestWindow.power) };
}

void selfTest()
{
    // Two seconds of low-passed noise from a fixed 64-bit linear
    // congruential generator, so that every run sees the same signal.
    constexpr std::size_t kSamples = 96000;
    constexpr double kReferenceTime = 100.0;
    constexpr double kDelaySeconds = 0.07325; // 3516 samples at 48 kHz
    constexpr double kDelayMS = 73.25;
    std::uint64_t state = 12345;
    float y = 0;
    std::vector<float> noise(kSamples);
    for (float& sample : noise) {
        state = state * 6364136223846793005ULL + 1;
        const double u = double(state >> 40) * (1.0 / 16777216.0);
        const auto v = float(2 * u - 1);
        y = 0.85f * y + 0.15f * v;
        sample = 0.2f * y;
    }
    std::vector<float> quieter(kSamples);
    std::transform(noise.begin(), noise.end(), quieter.begin(), [](float x) { return x * 0.7f; });

    const TimedAudioBlock reference[] = { { TimedAudioBlock::microphoneInput, kReferenceTime, std::move(noise) } };
    const TimedAudioBlock delayed[]
        = { { TimedAudioBlock::received, kReferenceTime + kDelaySeconds, std::move(quieter) } };
    const auto known = match(reference, delayed, 1);
    if (!known || !(known->correlation > 0.99) || !(std::abs(known->delayMS - kDelayMS) < 0.05))
        throw VerificationError("Known-delay waveform matcher");

    const TimedAudioBlock silent[]
        = { { TimedAudioBlock::received, kReferenceTime + kDelaySeconds, std::vector<float>(kSamples, 0.0f) } };
    if (match(reference, silent, 1))
        throw VerificationError("Silent receiver false match");
}

} // namespace ov::WaveformAnalysis
