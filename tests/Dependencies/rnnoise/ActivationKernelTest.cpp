// The native activations against the module's translated function, on
// every kernel path this CPU has: sigmoid, tanh and ReLU over counts around
// the SIMD widths and the model's layer sizes, in place and apart, with the
// values where the rational tanh clips, NaN, infinities and signed zeros;
// then the calls only the translation may handle.

#include "rnnoise.h"

#ifdef ORVANE_RNNOISE_WASM

#include "ActivationKernel.h"
#include "ModuleArena.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <vector>

namespace {

using ov::rnnoise::KernelPath;
using ov::test::firstDifference;
using ov::test::ModuleArena;
using ov::test::StatePtr;

// Activation codes as both functions take them. Other codes, such as 0, 4, 5 and 99, are declined
// in the last test.
constexpr std::uint32_t kSigmoid = 1;
constexpr std::uint32_t kTanh = 2;
constexpr std::uint32_t kRelu = 3;

// Inputs: the special values first, then a spread wide enough to reach the
// clipping on both sides.
std::vector<float> inputs(std::int32_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> spread(-12.0f, 12.0f);
    // Holds at least one value, so the cases with count 0 or -5 still have a real input address.
    std::vector<float> values(std::size_t(std::max(count, 1)));
    for (float& v : values)
        v = spread(random);
    // The first entry is a NaN with its own payload bits. Results are compared as bytes, so the
    // kernel must match the translation even in which NaN it writes.
    const float special[] = { std::bit_cast<float>(0x7fc01234u), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1e-30f, -1e-30f, 3.0e38f, -3.0e38f, 4.97f, -4.97f, 9.0f,
        -9.0f };
    // Short cases get just the front of this list: a count of 1 tests the NaN alone.
    for (std::size_t i = 0; i < std::size(special) && i < values.size(); ++i)
        values[i] = special[i];
    return values;
}

struct ActivationCase {
    std::uint32_t activation;
    std::int32_t count;
    bool inPlace;
};

const ActivationCase kCases[] = {
    { kSigmoid, 768, true }, // a GRU's gates
    { kTanh, 384, false }, // a GRU's candidate
    { kTanh, 1152, true },
    { kSigmoid, 33, false },
    { kRelu, 31, false },
    { kRelu, 16, true },
    { kTanh, 13, true },
    { kSigmoid, 9, true },
    { kTanh, 8, false },
    { kRelu, 7, false },
    { kSigmoid, 1, false },
    { kTanh, 0, false },
    { kSigmoid, -5, true },
};

using ActivationKernel = ov::test::KernelStateTest;

TEST_P(ActivationKernel, WritesWhatTheTranslationWrites)
{
    std::uint32_t seed = 1;
    for (const ActivationCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "activation " << c.activation << ", " << c.count << " values"
                                          << (c.inPlace ? ", in place" : ""));
        ModuleArena arena(*state_);
        const std::uint32_t input = arena.place(inputs(c.count, seed++));
        const std::uint32_t output = c.inPlace ? input : arena.allocate(4 * std::max(c.count, 1));
        // The count travels as unsigned, so -5 arrives as 4294967291 and the kernel has to treat
        // it as the translation does.
        const auto count = static_cast<std::uint32_t>(c.count);
        // Both functions must start from the same memory. The translation runs first, its result
        // is kept, and the memory is put back before the kernel runs, which matters most in place,
        // where the input is overwritten.
        const std::vector<std::uint8_t> before = arena.snapshot();
        ov_rnnoise_translated_activation(arena.module(), output, input, count, c.activation);
        const std::vector<std::uint8_t> translated = arena.snapshot();
        arena.restore(before);
        // A result of 1 means the kernel did the work itself. For a count of 0 the memory
        // comparison alone might not reveal that it had declined.
        EXPECT_EQ(ov_rnnoise_activation(arena.module(), output, input, count, c.activation), 1);
        EXPECT_EQ(firstDifference(arena.snapshot(), translated), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ActivationKernel, ::testing::ValuesIn(ov::test::kKernelPaths), ov::test::kernelPathName);

TEST(ActivationKernelDeclines, WhatOnlyTheTranslationMayDo)
{
    const StatePtr state(rnnoise_create(nullptr));
    ASSERT_TRUE(state);
    ModuleArena arena(*state);
    const std::uint32_t input = arena.place(inputs(64, 3));
    const std::uint32_t output = arena.allocate(4 * 64);
    struct Decline {
        const char* name;
        std::uint32_t output;
        std::uint32_t input;
        std::uint32_t count;
        std::uint32_t activation;
    };
    // The shifted outputs overlap the input by all but one float. An address 16 bytes before the
    // end leaves room for 4 of the 64 floats. The huge count needs 2^32 bytes, which becomes 0 in
    // 32-bit arithmetic and could slip past a bounds check.
    const Decline declines[] = {
        { "Linear", output, input, 64, 0 },
        { "Softmax", output, input, 64, 4 },
        { "Swish", output, input, 64, 5 },
        { "UnknownCode", output, input, 64, 99 },
        { "OutputOneAheadOfInput", input + 4, input, 32, kTanh },
        { "OutputOneBehindInput", input - 4, input, 32, kTanh },
        { "InputPastTheEnd", output, arena.memorySize() - 16, 64, kSigmoid },
        { "OutputPastTheEnd", arena.memorySize() - 16, input, 64, kSigmoid },
        { "HugeCount", output, input, 1u << 30, kRelu },
    };
    for (const Decline& d : declines) {
        SCOPED_TRACE(d.name);
        const std::vector<std::uint8_t> before = arena.snapshot();
        EXPECT_EQ(ov_rnnoise_activation(arena.module(), d.output, d.input, d.count, d.activation), 0);
        // Declining has to leave memory untouched, because the translation must then find its
        // input intact.
        EXPECT_EQ(firstDifference(arena.snapshot(), before), std::nullopt);
    }
    // Set after the loop because it stays in force for this state. Even a supported activation on
    // separate, in-range buffers is then left to the translation.
    state->env.kernelPath = KernelPath::translated;
    EXPECT_EQ(ov_rnnoise_activation(arena.module(), output, input, 64, kTanh), 0);
}

} // namespace

#endif
