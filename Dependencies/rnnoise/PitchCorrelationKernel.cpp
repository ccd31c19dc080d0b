// RNNoise's pitch cross-correlation, natively, over the translated module's
// memory. What the module's function 46 does, read from its code: four lags
// at a time and then one at a time, each output is a dot product summed
// strictly in order, sum = x[j] * y[k + j] + sum from j = 0 and sum = +0.0,
// rounded after every multiply and every add (the unrolled loop only nests
// the same adds), and stored once its lag is done.
//
// Here independent lags run side by side in SIMD lanes, each lane summing in
// the module's order, and this file is compiled with -ffp-contract=off so no
// multiply and add fuse: the same bits. The output must not overlap what is
// read (the module stores a lag's sum only after reading all its inputs, but
// later lags would then read what earlier ones wrote).

#include "PitchCorrelationKernel.h"

#include "WasmDenoiseState.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OV_CORRELATION_X86 1
#else
#define OV_CORRELATION_X86 0
#endif

namespace ov::rnnoise {
namespace {

// RNNoise correlates 240 samples over 147 lags in its pitch search and 860
// over 5 in its analysis autocorrelation; far larger calls are left to the
// translation.
constexpr std::int32_t kMaxCount = 1 << 16;

struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    bool overlaps(const Range& other) const
    {
        return begin < end && other.begin < other.end && begin < other.end && other.begin < end;
    }
};

struct Call {
    const std::uint8_t* x;
    const std::uint8_t* y;
    std::uint8_t* xcorr;
    std::int32_t length;
    std::int32_t lags;
};

[[gnu::always_inline]] inline float loadFloat(const std::uint8_t* at)
{
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Lags from `first` on, one at a time.
void correlateScalar(const Call& call, std::int32_t first)
{
    for (std::int32_t k = first; k < call.lags; ++k) {
        float sum = 0.0f;
        for (std::int32_t j = 0; j < call.length; ++j)
            sum = loadFloat(call.x + 4 * std::size_t(j)) * loadFloat(call.y + 4 * (std::size_t(k) + j)) + sum;
        std::memcpy(call.xcorr + 4 * std::size_t(k), &sum, sizeof sum);
    }
}

#if OV_CORRELATION_X86

[[gnu::target("avx2")]] void correlateAvx2(const Call& call)
{
    const auto* x = reinterpret_cast<const float*>(call.x);
    const auto* y = reinterpret_cast<const float*>(call.y);
    auto* out = reinterpret_cast<float*>(call.xcorr);
    std::int32_t k = 0;
    for (; k + 32 <= call.lags; k += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
        for (std::int32_t j = 0; j < call.length; ++j) {
            const __m256 xj = _mm256_set1_ps(x[j]);
            const float* at = y + k + j;
            s0 = _mm256_add_ps(_mm256_mul_ps(xj, _mm256_loadu_ps(at)), s0);
            s1 = _mm256_add_ps(_mm256_mul_ps(xj, _mm256_loadu_ps(at + 8)), s1);
            s2 = _mm256_add_ps(_mm256_mul_ps(xj, _mm256_loadu_ps(at + 16)), s2);
            s3 = _mm256_add_ps(_mm256_mul_ps(xj, _mm256_loadu_ps(at + 24)), s3);
        }
        _mm256_storeu_ps(out + k, s0);
        _mm256_storeu_ps(out + k + 8, s1);
        _mm256_storeu_ps(out + k + 16, s2);
        _mm256_storeu_ps(out + k + 24, s3);
    }
    for (; k + 8 <= call.lags; k += 8) {
        __m256 s = _mm256_setzero_ps();
        for (std::int32_t j = 0; j < call.length; ++j)
            s = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(x[j]), _mm256_loadu_ps(y + k + j)), s);
        _mm256_storeu_ps(out + k, s);
    }
    correlateScalar(call, k);
}

[[gnu::target("sse4.1")]] void correlateSse41(const Call& call)
{
    const auto* x = reinterpret_cast<const float*>(call.x);
    const auto* y = reinterpret_cast<const float*>(call.y);
    auto* out = reinterpret_cast<float*>(call.xcorr);
    std::int32_t k = 0;
    for (; k + 16 <= call.lags; k += 16) {
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
        for (std::int32_t j = 0; j < call.length; ++j) {
            const __m128 xj = _mm_set1_ps(x[j]);
            const float* at = y + k + j;
            s0 = _mm_add_ps(_mm_mul_ps(xj, _mm_loadu_ps(at)), s0);
            s1 = _mm_add_ps(_mm_mul_ps(xj, _mm_loadu_ps(at + 4)), s1);
            s2 = _mm_add_ps(_mm_mul_ps(xj, _mm_loadu_ps(at + 8)), s2);
            s3 = _mm_add_ps(_mm_mul_ps(xj, _mm_loadu_ps(at + 12)), s3);
        }
        _mm_storeu_ps(out + k, s0);
        _mm_storeu_ps(out + k + 4, s1);
        _mm_storeu_ps(out + k + 8, s2);
        _mm_storeu_ps(out + k + 12, s3);
    }
    for (; k + 4 <= call.lags; k += 4) {
        __m128 s = _mm_setzero_ps();
        for (std::int32_t j = 0; j < call.length; ++j)
            s = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(x[j]), _mm_loadu_ps(y + k + j)), s);
        _mm_storeu_ps(out + k, s);
    }
    correlateScalar(call, k);
}

#endif

bool prepare(const wasm_rt_memory_t& memory, std::uint32_t x, std::uint32_t y, std::uint32_t xcorr,
    std::uint32_t length, std::uint32_t lags, Call& call)
{
    const auto n = static_cast<std::int32_t>(length);
    const auto lagCount = static_cast<std::int32_t>(lags);
    if (n < 0 || lagCount < 0 || n > kMaxCount || lagCount > kMaxCount)
        return false;
    const std::uint64_t history = lagCount + n > 0 ? std::uint64_t(lagCount + n - 1) : 0;
    const Range in { x, x + 4 * std::uint64_t(n) };
    const Range past { y, y + 4 * history };
    const Range out { xcorr, xcorr + 4 * std::uint64_t(lagCount) };
    if (in.end > memory.size || past.end > memory.size || out.end > memory.size)
        return false;
    if (out.overlaps(in) || out.overlaps(past))
        return false;
    call = Call { memory.data + x, memory.data + y, memory.data + xcorr, n, lagCount };
    return true;
}

} // namespace
} // namespace ov::rnnoise

extern "C" int ov_rnnoise_pitch_xcorr(Z_rnnoise_instance_t* instance, std::uint32_t x, std::uint32_t y,
    std::uint32_t xcorr, std::uint32_t length, std::uint32_t lags)
{
    using ov::rnnoise::KernelPath;
    const KernelPath path = instance->Z_env_instance->kernelPath;
    if (!ov::rnnoise::kernelsRun(path))
        return 0;
    ov::rnnoise::Call call {};
    if (!ov::rnnoise::prepare(instance->w2c_memory, x, y, xcorr, length, lags, call))
        return 0;
    switch (path) {
#if OV_CORRELATION_X86
    case KernelPath::avx2:
        ov::rnnoise::correlateAvx2(call);
        break;
    case KernelPath::sse41:
        ov::rnnoise::correlateSse41(call);
        break;
#endif
    default:
        ov::rnnoise::correlateScalar(call, 0);
        break;
    }
    ++instance->Z_env_instance->kernelCorrelations;
    return 1;
}
