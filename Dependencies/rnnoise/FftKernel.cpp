// RNNoise's forward FFT, natively, over the translated module's memory. What
// the module's functions 42 and 41 do, read from their code:
//
// - The transform state: the point count n (int32 at 0), the scale (float at
//   4), the twiddle shift (int32 at 8, negative meaning 0), the factors (16
//   int16 from 12: radix, then the remaining length m, per stage) and the
//   module addresses of the bit-reverse table (int32 entries, at 44) and the
//   twiddles (complex floats, at 48).
// - Input point h, times the scale, goes to output point bitrev[h].
// - The stage strides (1, then each radix times the one before, up to the
//   stage whose m is 1) are stored as int32s 32 bytes below the module's
//   stack pointer; the stages then run in place on the output from the last
//   one to the first, each as radix-2, -3, -4 or -5 butterflies with the
//   twiddles at multiples of stride << shift.
//
// Equality with the translation: every butterfly here loads, computes and
// stores exactly as the module's code does, the same IEEE operations on the
// same operands in the same order and the stores in the same sequence, and
// this file is compiled with -ffp-contract=off so no multiply and add fuse.
// Memory is reached through byte copies, so the compiler keeps every load
// after the stores before it. The kernel checks the whole plan before it
// writes anything and declines (the translation runs) for radix 2, which
// RNNoise's 960-point plan (5, 3, 4, 4, 4) never uses, for any range outside
// module memory or beyond the n output points, and wherever the output
// overlaps what the transform reads, where the module's exact interleaving
// of loads and stores across buffers would matter.

#include "FftKernel.h"

#include "WasmDenoiseState.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ov::rnnoise {
namespace {

// nfft, scale, shift, 16 factors, bitrev and twiddles: the words the
// transform reads.
constexpr std::uint32_t kStateBytes = 52;
constexpr std::uint32_t kFactorsAt = 12;
constexpr std::uint32_t kBitrevAt = 44;
constexpr std::uint32_t kTwiddlesAt = 48;
// The strides live in 8 int32s below the stack pointer: at most 7 stages.
constexpr std::uint32_t kStrideBytes = 32;
constexpr int kMaxStages = 7;
// Plans beyond these are left to the translation (RNNoise's is 960, shift 0).
constexpr std::int64_t kMaxPoints = 1 << 16;
constexpr std::int32_t kMaxShift = 8;
constexpr std::uint64_t kComplexBytes = 8;

struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    bool overlaps(const Range& other) const
    {
        return begin < end && other.begin < other.end && begin < other.end && other.begin < end;
    }
};

Range span(std::uint32_t address, std::uint64_t bytes)
{
    return Range { address, address + bytes };
}

struct Stage {
    std::int32_t radix;
    std::int32_t m; // butterflies per group
    std::int32_t m2; // distance between groups
    std::int32_t stride; // groups
};

struct Plan {
    std::uint8_t* memory;
    std::uint32_t input;
    std::uint32_t output;
    std::int32_t points;
    float scale;
    std::uint32_t bitrev;
    std::uint32_t twiddles;
    std::int32_t shift;
    std::uint32_t strides; // module address of the stride array
    int stageCount;
    std::int32_t stride[kMaxStages + 1];
    Stage stages[kMaxStages];
};

template <typename T>
[[gnu::always_inline]] inline T load(const std::uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
[[gnu::always_inline]] inline void store(std::uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

// A complex float in module memory: real part, then imaginary.
[[gnu::always_inline]] inline float re(const std::uint8_t* c)
{
    return load<float>(c);
}
[[gnu::always_inline]] inline float im(const std::uint8_t* c)
{
    return load<float>(c + 4);
}
[[gnu::always_inline]] inline void setRe(std::uint8_t* c, float value)
{
    store(c, value);
}
[[gnu::always_inline]] inline void setIm(std::uint8_t* c, float value)
{
    store(c + 4, value);
}

// The highest output point a stage touches, and the highest twiddle it
// reads (-1: none), from how the module's butterflies walk them.
struct Reach {
    std::int64_t point;
    std::int64_t twiddle;
};

Reach reach(const Stage& stage, std::int64_t u)
{
    const std::int64_t n = stage.stride;
    const std::int64_t m = stage.m;
    const std::int64_t lastGroup = (n - 1) * stage.m2;
    switch (stage.radix) {
    case 3:
        return { lastGroup + 3 * m - 1, std::max(2 * u * (m - 1), u * m) };
    case 4:
        if (m == 1)
            return { 4 * n - 1, -1 }; // groups of 4 side by side, no twiddles
        return { lastGroup + 4 * m - 1, 3 * u * (m - 1) };
    default: // 5
        return { lastGroup + 5 * m - 1, std::max(4 * u * (m - 1), 2 * u * m) };
    }
}

// Reads and checks the state and every range before anything is written.
bool prepare(const wasm_rt_memory_t& memory, std::uint32_t stackPointer, std::uint32_t state, std::uint32_t input,
    std::uint32_t output, Plan& plan)
{
    const std::uint64_t size = memory.size;
    const std::uint8_t* base = memory.data;
    const Range record = span(state, kStateBytes);
    if (record.end > size)
        return false;
    const std::uint8_t* at = base + state;
    plan.memory = memory.data;
    plan.input = input;
    plan.output = output;
    plan.points = load<std::int32_t>(at);
    plan.scale = load<float>(at + 4);
    plan.shift = std::max(load<std::int32_t>(at + 8), 0);
    plan.bitrev = load<std::uint32_t>(at + kBitrevAt);
    plan.twiddles = load<std::uint32_t>(at + kTwiddlesAt);
    if (plan.points < 1 || plan.points > kMaxPoints || plan.shift > kMaxShift)
        return false;
    const std::int64_t points = plan.points;

    // The strides, as the module's first loop forms them.
    plan.stride[0] = 1;
    int stages = 0;
    for (;;) {
        if (stages == kMaxStages)
            return false;
        const std::int32_t radix = load<std::int16_t>(at + kFactorsAt + 4 * stages);
        const std::uint16_t rest = load<std::uint16_t>(at + kFactorsAt + 4 * stages + 2);
        if (radix < 3 || radix > 5)
            return false;
        const std::int64_t next = std::int64_t { plan.stride[stages] } * radix;
        if (next > kMaxPoints)
            return false;
        plan.stride[++stages] = static_cast<std::int32_t>(next);
        if (rest == 1)
            break;
    }
    plan.stageCount = stages;
    for (int i = 0; i < stages; ++i) {
        Stage& stage = plan.stages[i];
        stage.radix = load<std::int16_t>(at + kFactorsAt + 4 * i);
        stage.m = load<std::int16_t>(at + kFactorsAt + 4 * i + 2);
        stage.m2 = i == 0 ? 1 : load<std::int16_t>(at + kFactorsAt + 4 * i - 2);
        stage.stride = plan.stride[i];
        if (stage.m < 1 || stage.m2 < 1)
            return false;
    }

    // Every point and twiddle each stage reaches.
    std::int64_t lastTwiddle = -1;
    for (int i = 0; i < stages; ++i) {
        const Stage& stage = plan.stages[i];
        const Reach r = reach(stage, std::int64_t { stage.stride } << plan.shift);
        if (r.point >= points)
            return false;
        lastTwiddle = std::max(lastTwiddle, r.twiddle);
    }

    const Range in = span(input, kComplexBytes * points);
    const Range out = span(output, kComplexBytes * points);
    const Range bitrev = span(plan.bitrev, 4 * points);
    const Range twiddles = span(plan.twiddles, kComplexBytes * static_cast<std::uint64_t>(lastTwiddle + 1));
    plan.strides = stackPointer - kStrideBytes; // wraps like the module's i32
    const Range strides = span(plan.strides, 4 * std::uint64_t(stages + 1));
    for (const Range& range : { in, out, bitrev, twiddles, strides }) {
        if (range.end > size)
            return false;
    }
    if (out.overlaps(in) || out.overlaps(bitrev) || out.overlaps(record) || out.overlaps(twiddles)
        || out.overlaps(strides) || strides.overlaps(record) || strides.overlaps(twiddles))
        return false;
    // Every input point lands inside the output.
    const std::uint8_t* table = base + plan.bitrev;
    for (std::int64_t h = 0; h < points; ++h) {
        const std::int32_t to = load<std::int32_t>(table + 4 * h);
        if (to < 0 || to >= points)
            return false;
    }
    return true;
}

// The module's scaled, bit-reversed copy into the output.
void scatter(const Plan& plan)
{
    const std::uint8_t* in = plan.memory + plan.input;
    std::uint8_t* out = plan.memory + plan.output;
    const std::uint8_t* table = plan.memory + plan.bitrev;
    for (std::int32_t h = 0; h < plan.points; ++h) {
        const std::uint8_t* from = in + kComplexBytes * h;
        const float real = re(from);
        std::uint8_t* to = out + kComplexBytes * load<std::int32_t>(table + 4 * h);
        setIm(to, plan.scale * im(from));
        setRe(to, plan.scale * real);
    }
}

// Radix 4 after the first stride, where m is 1: groups of four points side
// by side and no twiddles.
void radix4Adjacent(std::uint8_t* c, std::int32_t groups)
{
    for (std::int32_t g = 0; g < groups; ++g, c += 4 * kComplexBytes) {
        std::uint8_t* c1 = c + kComplexBytes;
        std::uint8_t* c2 = c + 2 * kComplexBytes;
        std::uint8_t* c3 = c + 3 * kComplexBytes;
        const float i0 = im(c);
        const float i2 = im(c2);
        const float i1 = im(c1);
        const float i3 = im(c3);
        const float sumI02 = i0 + i2;
        const float sumI13 = i1 + i3;
        setIm(c2, sumI02 - sumI13);
        const float r0 = re(c);
        const float r2 = re(c2);
        const float r1 = re(c1);
        const float r3 = re(c3);
        const float sumR02 = r0 + r2;
        const float sumR13 = r1 + r3;
        setRe(c2, sumR02 - sumR13);
        const float difI02 = i0 - i2;
        const float difR13 = r1 - r3;
        setIm(c3, difI02 + difR13);
        const float difR02 = r0 - r2;
        const float difI13 = i1 - i3;
        setRe(c3, difR02 - difI13);
        setIm(c1, difI02 - difR13);
        setRe(c1, difR02 + difI13);
        setIm(c, sumI02 + sumI13);
        setRe(c, sumR02 + sumR13);
    }
}

void radix4(const Plan& plan, const Stage& stage)
{
    const std::uint64_t u = std::uint64_t(stage.stride) << plan.shift;
    const std::uint64_t m = static_cast<std::uint64_t>(stage.m);
    const std::uint8_t* tw = plan.memory + plan.twiddles;
    for (std::int32_t group = 0; group < stage.stride; ++group) {
        std::uint8_t* c = plan.memory + plan.output + kComplexBytes * std::uint64_t(group) * std::uint64_t(stage.m2);
        const std::uint8_t* tw1 = tw;
        const std::uint8_t* tw2 = tw;
        const std::uint8_t* tw3 = tw;
        for (std::uint64_t k = 0; k < m; ++k) {
            std::uint8_t* f1 = c + kComplexBytes * m;
            std::uint8_t* f2 = c + 2 * kComplexBytes * m;
            std::uint8_t* f3 = c + 3 * kComplexBytes * m;
            const float r0 = re(c);
            const float f2r = re(f2), t2i = im(tw2), t2r = re(tw2), f2i = im(f2);
            const float s2i = f2r * t2i + t2r * f2i;
            const float i0 = im(c);
            const float a = s2i + i0;
            const float f1r = re(f1), t1i = im(tw1), t1r = re(tw1), f1i = im(f1);
            const float s1i = f1r * t1i + t1r * f1i;
            const float f3r = re(f3), t3i = im(tw3), t3r = re(tw3), f3i = im(f3);
            const float s3i = f3r * t3i + t3r * f3i;
            const float b = s1i + s3i;
            setIm(f2, a - b);
            const float s2r = f2r * t2r - f2i * t2i;
            const float sum0 = r0 + s2r;
            const float s1r = f1r * t1r - f1i * t1i;
            const float s3r = f3r * t3r - f3i * t3i;
            const float sum13 = s1r + s3r;
            setRe(f2, sum0 - sum13);
            setIm(c, b + a);
            setRe(c, sum0 + sum13);
            const float difI = i0 - s2i;
            const float difR13 = s1r - s3r;
            setIm(f1, difI - difR13);
            const float difR = r0 - s2r;
            const float difI13 = s1i - s3i;
            setRe(f1, difR + difI13);
            setIm(f3, difI + difR13);
            setRe(f3, difR - difI13);
            c += kComplexBytes;
            tw1 += kComplexBytes * u;
            tw2 += 2 * kComplexBytes * u;
            tw3 += 3 * kComplexBytes * u;
        }
    }
}

void radix3(const Plan& plan, const Stage& stage)
{
    const std::uint64_t u = std::uint64_t(stage.stride) << plan.shift;
    const std::uint64_t m = static_cast<std::uint64_t>(stage.m);
    const std::uint8_t* tw = plan.memory + plan.twiddles;
    const float epi3 = im(tw + kComplexBytes * u * m);
    constexpr float half = 0.5f;
    for (std::int32_t group = 0; group < stage.stride; ++group) {
        std::uint8_t* c = plan.memory + plan.output + kComplexBytes * std::uint64_t(group) * std::uint64_t(stage.m2);
        const std::uint8_t* tw1 = tw;
        const std::uint8_t* tw2 = tw;
        for (std::uint64_t k = 0; k < m; ++k) {
            std::uint8_t* f1 = c + kComplexBytes * m;
            std::uint8_t* f2 = c + 2 * kComplexBytes * m;
            const float c0r = re(c);
            const float f1r = re(f1), t1r = re(tw1), f1i = im(f1), t1i = im(tw1);
            const float f2r = re(f2), t2r = re(tw2), f2i = im(f2), t2i = im(tw2);
            const float s1r = f1r * t1r - f1i * t1i;
            const float s2r = f2r * t2r - f2i * t2i;
            const float sumR = s1r + s2r;
            setRe(f1, c0r - sumR * half);
            const float s1i = f1r * t1i + t1r * f1i;
            const float s2i = f2r * t2i + t2r * f2i;
            const float sumI = s1i + s2i;
            setIm(f1, im(c) - sumI * half);
            setRe(c, sumR + re(c));
            setIm(c, sumI + im(c));
            const float a = epi3 * (s1i - s2i);
            setRe(f2, a + re(f1));
            const float b = epi3 * (s1r - s2r);
            setIm(f2, im(f1) - b);
            setRe(f1, re(f1) - a);
            setIm(f1, b + im(f1));
            c += kComplexBytes;
            tw1 += kComplexBytes * u;
            tw2 += 2 * kComplexBytes * u;
        }
    }
}

void radix5(const Plan& plan, const Stage& stage)
{
    const std::uint64_t u = std::uint64_t(stage.stride) << plan.shift;
    const std::uint64_t m = static_cast<std::uint64_t>(stage.m);
    const std::uint8_t* tw = plan.memory + plan.twiddles;
    const std::uint8_t* ya = tw + kComplexBytes * u * m;
    const std::uint8_t* yb = tw + kComplexBytes * 2 * u * m;
    const float yar = re(ya), ybr = re(yb), yai = im(ya), ybi = im(yb);
    const float minusYai = -yai;
    const float minusYbi = -ybi;
    for (std::int32_t group = 0; group < stage.stride; ++group) {
        std::uint8_t* f0 = plan.memory + plan.output + kComplexBytes * std::uint64_t(group) * std::uint64_t(stage.m2);
        std::uint8_t* f1 = f0 + kComplexBytes * m;
        std::uint8_t* f2 = f0 + 2 * kComplexBytes * m;
        std::uint8_t* f3 = f0 + 3 * kComplexBytes * m;
        std::uint8_t* f4 = f0 + 4 * kComplexBytes * m;
        for (std::uint64_t k = 0; k < m; ++k) {
            const std::uint8_t* tw1 = tw + kComplexBytes * (k * u);
            const std::uint8_t* tw2 = tw + kComplexBytes * (k * 2 * u);
            const std::uint8_t* tw3 = tw + kComplexBytes * (k * 3 * u);
            const std::uint8_t* tw4 = tw + kComplexBytes * (k * 4 * u);
            const float r0 = re(f0);
            const float i0 = im(f0);
            const float f2r = re(f2), t2i = im(tw2), t2r = re(tw2), f2i = im(f2);
            const float s2i = f2r * t2i + t2r * f2i;
            const float f3r = re(f3), t3i = im(tw3), t3r = re(tw3), f3i = im(f3);
            const float s3i = f3r * t3i + t3r * f3i;
            const float s8i = s2i + s3i;
            const float f1r = re(f1), t1i = im(tw1), t1r = re(tw1), f1i = im(f1);
            const float s1i = f1r * t1i + t1r * f1i;
            const float f4r = re(f4), t4i = im(tw4), t4r = re(tw4), f4i = im(f4);
            const float s4i = f4r * t4i + t4r * f4i;
            const float s7i = s1i + s4i;
            setIm(f0, i0 + (s8i + s7i));
            const float s2r = f2r * t2r - f2i * t2i;
            const float s3r = f3r * t3r - f3i * t3i;
            const float s8r = s2r + s3r;
            const float s1r = f1r * t1r - f1i * t1i;
            const float s4r = f4r * t4r - f4i * t4i;
            const float s7r = s1r + s4r;
            setRe(f0, r0 + (s8r + s7r));

            const float a = i0 + (s7i * yar + ybr * s8i);
            const float s10r = s1r - s4r;
            const float s9r = s2r - s3r;
            const float b = s10r * yai + ybi * s9r;
            setIm(f1, a + b);
            const float c5 = r0 + (s7r * yar + ybr * s8r);
            const float s10i = s1i - s4i;
            const float s9i = s2i - s3i;
            const float d5 = s10i * yai + ybi * s9i;
            setRe(f1, c5 - d5);
            setIm(f4, a - b);
            setRe(f4, d5 + c5);

            const float e5 = i0 + (s7i * ybr + yar * s8i);
            const float g5 = s10r * ybi + s9r * minusYai;
            setIm(f2, e5 + g5);
            const float h5 = s9i * yai + s10i * minusYbi;
            const float j5 = r0 + (s7r * ybr + yar * s8r);
            setRe(f2, h5 + j5);
            setIm(f3, e5 - g5);
            setRe(f3, j5 - h5);

            f0 += kComplexBytes;
            f1 += kComplexBytes;
            f2 += kComplexBytes;
            f3 += kComplexBytes;
            f4 += kComplexBytes;
        }
    }
}

void transform(const Plan& plan)
{
    scatter(plan);
    std::uint8_t* strides = plan.memory + plan.strides;
    for (int i = 0; i <= plan.stageCount; ++i)
        store(strides + 4 * i, plan.stride[i]);
    for (int i = plan.stageCount - 1; i >= 0; --i) {
        const Stage& stage = plan.stages[i];
        switch (stage.radix) {
        case 3:
            radix3(plan, stage);
            break;
        case 4:
            if (stage.m == 1)
                radix4Adjacent(plan.memory + plan.output, stage.stride);
            else
                radix4(plan, stage);
            break;
        default:
            radix5(plan, stage);
            break;
        }
    }
}

} // namespace
} // namespace ov::rnnoise

extern "C" int ov_rnnoise_fft(Z_rnnoise_instance_t* instance, std::uint32_t state, std::uint32_t input,
    std::uint32_t output)
{
    // Scalar code on every path but the translated one.
    if (!ov::rnnoise::kernelsRun(instance->Z_env_instance->kernelPath))
        return 0;
    ov::rnnoise::Plan plan;
    if (!ov::rnnoise::prepare(instance->w2c_memory, instance->w2c_g0, state, input, output, plan))
        return 0;
    ov::rnnoise::transform(plan);
    ++instance->Z_env_instance->kernelFfts;
    return 1;
}
