// RNNoise's activations, natively, over the translated module's memory.
// What the module's function 50 does for the three the model uses, read
// from its code, one element at a time:
//
// - tanh: with x2 = x * x, num = (x2 * A + B) * x2 + C and
//   den = (x2 * D + E) * x2 + F, y = x * num / den, then y > 1 gives 1 and
//   y < -1 gives -1 (NaN passes through both);
// - sigmoid: 0.5 * tanh(0.5 * x) + 0.5, with the same tanh;
// - ReLU: x < 0 gives 0, anything else (-0, NaN) passes.
//
// Here elements run side by side in SIMD lanes: every multiply, add and
// divide is the same correctly rounded IEEE operation on the same operands,
// and the comparisons are ordered ones, so NaN takes the same branch. The
// file is compiled with -ffp-contract=off so no multiply and add fuse.

#include "ActivationKernel.h"

#include "WasmDenoiseState.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OV_ACTIVATION_X86 1
#else
#define OV_ACTIVATION_X86 0
#endif

namespace ov::rnnoise {
namespace {

constexpr std::uint32_t kSigmoid = 1;
constexpr std::uint32_t kTanh = 2;
constexpr std::uint32_t kRelu = 3;
constexpr std::int32_t kMaxCount = 1 << 20;

// The module's constants of the rational tanh.
constexpr float kNum2 = 0x1.379e68p-1f;
constexpr float kNum1 = 0x1.8191c6p+6f;
constexpr float kNum0 = 0x1.dc4396p+9f;
constexpr float kDen2 = 0x1.7c5a3p+3f;
constexpr float kDen1 = 0x1.9d5e36p+8f;
constexpr float kDen0 = 0x1.dc5cacp+9f;

float tanhScalar(float x)
{
    const float x2 = x * x;
    const float num = (x2 * kNum2 + kNum1) * x2 + kNum0;
    const float den = (x2 * kDen2 + kDen1) * x2 + kDen0;
    float y = x * num / den;
    y = y > 1.0f ? 1.0f : y;
    return y < -1.0f ? -1.0f : y;
}

float activateScalar(std::uint32_t activation, float x)
{
    switch (activation) {
    case kSigmoid:
        return tanhScalar(x * 0.5f) * 0.5f + 0.5f;
    case kTanh:
        return tanhScalar(x);
    default:
        return x < 0.0f ? 0.0f : x;
    }
}

struct Call {
    std::uint8_t* output;
    const std::uint8_t* input;
    std::int32_t count;
    std::uint32_t activation;
};

// Elements from `first` on, one at a time. Each is read before it is
// written, so output may be input.
void activateScalar(const Call& call, std::int32_t first)
{
    for (std::int32_t i = first; i < call.count; ++i) {
        float x;
        std::memcpy(&x, call.input + 4 * std::size_t(i), sizeof x);
        const float y = activateScalar(call.activation, x);
        std::memcpy(call.output + 4 * std::size_t(i), &y, sizeof y);
    }
}

#if OV_ACTIVATION_X86

[[gnu::target("avx2")]] inline __m256 tanhAvx2(__m256 x)
{
    const __m256 x2 = _mm256_mul_ps(x, x);
    const __m256 num = _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(x2, _mm256_set1_ps(kNum2)), _mm256_set1_ps(kNum1)), x2),
        _mm256_set1_ps(kNum0));
    const __m256 den = _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(x2, _mm256_set1_ps(kDen2)), _mm256_set1_ps(kDen1)), x2),
        _mm256_set1_ps(kDen0));
    __m256 y = _mm256_div_ps(_mm256_mul_ps(x, num), den);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minusOne = _mm256_set1_ps(-1.0f);
    y = _mm256_blendv_ps(y, one, _mm256_cmp_ps(y, one, _CMP_GT_OQ));
    return _mm256_blendv_ps(y, minusOne, _mm256_cmp_ps(y, minusOne, _CMP_LT_OQ));
}

[[gnu::target("avx2")]] void activateAvx2(const Call& call)
{
    const auto* in = reinterpret_cast<const float*>(call.input);
    auto* out = reinterpret_cast<float*>(call.output);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 zero = _mm256_setzero_ps();
    std::int32_t i = 0;
    for (; i + 8 <= call.count; i += 8) {
        const __m256 x = _mm256_loadu_ps(in + i);
        __m256 y;
        if (call.activation == kSigmoid)
            y = _mm256_add_ps(_mm256_mul_ps(tanhAvx2(_mm256_mul_ps(x, half)), half), half);
        else if (call.activation == kTanh)
            y = tanhAvx2(x);
        else
            y = _mm256_blendv_ps(x, zero, _mm256_cmp_ps(x, zero, _CMP_LT_OQ));
        _mm256_storeu_ps(out + i, y);
    }
    activateScalar(call, i);
}

[[gnu::target("sse4.1")]] inline __m128 tanhSse41(__m128 x)
{
    const __m128 x2 = _mm_mul_ps(x, x);
    const __m128 num
        = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(x2, _mm_set1_ps(kNum2)), _mm_set1_ps(kNum1)), x2), _mm_set1_ps(kNum0));
    const __m128 den
        = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(x2, _mm_set1_ps(kDen2)), _mm_set1_ps(kDen1)), x2), _mm_set1_ps(kDen0));
    __m128 y = _mm_div_ps(_mm_mul_ps(x, num), den);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    y = _mm_blendv_ps(y, one, _mm_cmpgt_ps(y, one));
    return _mm_blendv_ps(y, minusOne, _mm_cmplt_ps(y, minusOne));
}

[[gnu::target("sse4.1")]] void activateSse41(const Call& call)
{
    const auto* in = reinterpret_cast<const float*>(call.input);
    auto* out = reinterpret_cast<float*>(call.output);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 zero = _mm_setzero_ps();
    std::int32_t i = 0;
    for (; i + 4 <= call.count; i += 4) {
        const __m128 x = _mm_loadu_ps(in + i);
        __m128 y;
        if (call.activation == kSigmoid)
            y = _mm_add_ps(_mm_mul_ps(tanhSse41(_mm_mul_ps(x, half)), half), half);
        else if (call.activation == kTanh)
            y = tanhSse41(x);
        else
            y = _mm_blendv_ps(x, zero, _mm_cmplt_ps(x, zero));
        _mm_storeu_ps(out + i, y);
    }
    activateScalar(call, i);
}

#endif

bool prepare(const wasm_rt_memory_t& memory, std::uint32_t output, std::uint32_t input, std::uint32_t count,
    std::uint32_t activation, Call& call)
{
    if (activation != kSigmoid && activation != kTanh && activation != kRelu)
        return false;
    const auto n = static_cast<std::int32_t>(count);
    if (n > kMaxCount)
        return false;
    call = Call { memory.data + output, memory.data + input, n < 0 ? 0 : n, activation };
    if (call.count == 0)
        return true; // the module reads and writes nothing
    const std::uint64_t bytes = 4 * std::uint64_t(call.count);
    if (std::uint64_t { output } + bytes > memory.size || std::uint64_t { input } + bytes > memory.size)
        return false;
    // In place, or apart: with a partial overlap the module's one-by-one
    // order would feed outputs back in.
    const bool apart = std::uint64_t { output } + bytes <= input || std::uint64_t { input } + bytes <= output;
    return output == input || apart;
}

} // namespace
} // namespace ov::rnnoise

extern "C" int ov_rnnoise_activation(Z_rnnoise_instance_t* instance, std::uint32_t output, std::uint32_t input,
    std::uint32_t count, std::uint32_t activation)
{
    using ov::rnnoise::KernelPath;
    const KernelPath path = instance->Z_env_instance->kernelPath;
    if (!ov::rnnoise::kernelsRun(path))
        return 0;
    ov::rnnoise::Call call {};
    if (!ov::rnnoise::prepare(instance->w2c_memory, output, input, count, activation, call))
        return 0;
    switch (path) {
#if OV_ACTIVATION_X86
    case KernelPath::avx2:
        ov::rnnoise::activateAvx2(call);
        break;
    case KernelPath::sse41:
        ov::rnnoise::activateSse41(call);
        break;
#endif
    default:
        ov::rnnoise::activateScalar(call, 0);
        break;
    }
    ++instance->Z_env_instance->kernelActivations;
    return 1;
}
