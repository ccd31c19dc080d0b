// The native FFT kernel against the module's translated FFT, on transform
// states built in module memory: RNNoise's own 960-point plan and smaller
// ones that walk the other branches of the butterflies (radix 4 with and
// without twiddles, radix 3 and 5 alone, shared twiddle tables), then the
// plans and buffers only the translation may handle.

#include "rnnoise.h"

#ifdef ORVANE_RNNOISE_WASM

#include "FftKernel.h"
#include "ModuleArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace {

using ov::rnnoise::KernelPath;
using ov::test::firstDifference;
using ov::test::ModuleArena;
using ov::test::StatePtr;

struct PlanCase {
    const char* name;
    std::int32_t points;
    std::int32_t shift; // negative: the plan owns its twiddles
    std::vector<std::int16_t> factors; // radix, remaining length; per stage
};

// A transform state as the module lays it out, with its bit-reverse table
// (a random permutation), its twiddles and an input (random values; the
// kernel must match the translation on any, not only on true twiddles),
// plus an output buffer.
class ModuleFft {
public:
    ModuleFft(DenoiseState& state, const PlanCase& plan, std::uint32_t seed)
        : arena(state)
        , points(plan.points)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<std::int32_t> bitrev(static_cast<std::size_t>(std::max(points, 1)));
        std::iota(bitrev.begin(), bitrev.end(), 0);
        std::shuffle(bitrev.begin(), bitrev.end(), random);
        const std::size_t twiddleCount = std::size_t(std::max(points, 1)) << std::max(plan.shift, 0);
        std::vector<float> twiddles(2 * twiddleCount);
        for (float& t : twiddles)
            t = unit(random);
        std::vector<float> in(2 * std::size_t(std::max(points, 1)));
        for (float& x : in)
            x = 3000.0f * unit(random);
        input = arena.place(in);
        output = arena.allocate(static_cast<std::uint32_t>(8 * std::max(points, 1)));
        twiddleTable = arena.place(twiddles);
        bitrevTable = arena.place(bitrev);

        std::vector<std::uint8_t> record(56, 0);
        const float scale = 1.0f / static_cast<float>(std::max(points, 1));
        std::memcpy(&record[0], &points, 4);
        std::memcpy(&record[4], &scale, 4);
        std::memcpy(&record[8], &plan.shift, 4);
        std::memcpy(&record[12], plan.factors.data(), std::min<std::size_t>(32, 2 * plan.factors.size()));
        std::memcpy(&record[44], &bitrevTable, 4);
        std::memcpy(&record[48], &twiddleTable, 4);
        this->state = arena.place(record);
    }

    ModuleArena arena;
    std::int32_t points;
    std::uint32_t state = 0;
    std::uint32_t input = 0;
    std::uint32_t output = 0;
    std::uint32_t twiddleTable = 0;
    std::uint32_t bitrevTable = 0;
};

const PlanCase kPlans[] = {
    { "RNNoise960", 960, -1, { 5, 192, 3, 64, 4, 16, 4, 4, 4, 1 } },
    { "SharedTwiddlesShift1", 240, 1, { 5, 48, 3, 16, 4, 4, 4, 1 } },
    { "RadixFourWithTwiddles", 12, 0, { 4, 3, 3, 1 } },
    { "RadixFiveBetween", 60, 0, { 3, 20, 5, 4, 4, 1 } },
    { "RadixThreeOnly", 9, 0, { 3, 3, 3, 1 } },
    { "RadixFiveOnly", 25, 0, { 5, 5, 5, 1 } },
    { "SingleRadixFour", 4, 0, { 4, 1 } },
};

class FftKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        state_.reset(rnnoise_create(nullptr));
        ASSERT_TRUE(state_);
    }

    StatePtr state_;
};

// The whole module memory after the kernel is the memory after the
// translated function: the output, the stage strides on the module's stack,
// and nothing else touched.
TEST_F(FftKernel, WritesWhatTheTranslationWrites)
{
    std::uint32_t seed = 1;
    for (const PlanCase& plan : kPlans) {
        SCOPED_TRACE(plan.name);
        ModuleFft fft(*state_, plan, seed++);
        const std::vector<std::uint8_t> before = fft.arena.snapshot();
        ov_rnnoise_translated_fft(fft.arena.module(), fft.state, fft.input, fft.output);
        const std::vector<std::uint8_t> translated = fft.arena.snapshot();
        ASSERT_NE(firstDifference(translated, before), std::nullopt);
        fft.arena.restore(before);
        EXPECT_EQ(ov_rnnoise_fft(fft.arena.module(), fft.state, fft.input, fft.output), 1);
        EXPECT_EQ(firstDifference(fft.arena.snapshot(), translated), std::nullopt)
            << "output at " << fft.output << ", stack pointer " << fft.arena.stackPointer();
    }
}

// Plans and buffers the kernel must leave to the translation: it returns 0
// and module memory is as it was.
struct DeclineCase {
    const char* name;
    PlanCase plan;
    std::function<void(ModuleFft&, std::uint32_t& state, std::uint32_t& input, std::uint32_t& output)> spoil;
};

const PlanCase kSixty = kPlans[3];

void setPoints(ModuleFft& fft, std::int32_t points)
{
    fft.arena.write(fft.state, points);
}

const DeclineCase kDeclineCases[] = {
    { "RadixTwo", { "radix2", 8, 0, { 2, 4, 4, 1 } }, [](ModuleFft&, auto&, auto&, auto&) {} },
    { "RadixSeven", { "radix7", 7, 0, { 7, 1 } }, [](ModuleFft&, auto&, auto&, auto&) {} },
    { "NoPoints", kSixty, [](ModuleFft& f, auto&, auto&, auto&) { setPoints(f, 0); } },
    { "PlanReachesPastItsPoints", kSixty, [](ModuleFft& f, auto&, auto&, auto&) { setPoints(f, 30); } },
    { "NoRemainingLength", { "m0", 16, 0, { 4, 0, 4, 1 } }, [](ModuleFft&, auto&, auto&, auto&) {} },
    { "StagesWithoutEnd", { "endless", 60, 0, { 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3 } },
        [](ModuleFft&, auto&, auto&, auto&) {} },
    { "StatePastTheEnd", kSixty,
        [](ModuleFft& f, std::uint32_t& state, auto&, auto&) { state = f.arena.memorySize() - 20; } },
    { "OutputPastTheEnd", kSixty,
        [](ModuleFft& f, auto&, auto&, std::uint32_t& output) { output = f.arena.memorySize() - 64; } },
    { "OutputOverInput", kSixty,
        [](ModuleFft&, auto&, std::uint32_t& input, std::uint32_t& output) { output = input + 8; } },
    { "OutputOverTwiddles", kSixty, [](ModuleFft& f, auto&, auto&, std::uint32_t& output) { output = f.twiddleTable; } },
    { "OutputOverState", kSixty,
        [](ModuleFft&, std::uint32_t& state, auto&, std::uint32_t& output) { output = state - 16; } },
    { "OutputOverStageStrides", kSixty,
        [](ModuleFft& f, auto&, auto&, std::uint32_t& output) { output = f.arena.stackPointer() - 40; } },
    { "BitReverseBeyondPoints", kSixty,
        [](ModuleFft& f, auto&, auto&, auto&) { f.arena.write(f.bitrevTable + 4 * 7, std::int32_t { 60 }); } },
    { "BitReverseNegative", kSixty,
        [](ModuleFft& f, auto&, auto&, auto&) { f.arena.write(f.bitrevTable, std::int32_t { -1 }); } },
    { "TwiddlesPastTheEnd", kSixty,
        [](ModuleFft& f, std::uint32_t& state, auto&, auto&) {
            f.arena.write(state + 48, f.arena.memorySize() - 16);
        } },
};

TEST_F(FftKernel, DeclinesWhatOnlyTheTranslationMayDo)
{
    for (const DeclineCase& decline : kDeclineCases) {
        SCOPED_TRACE(decline.name);
        ModuleFft fft(*state_, decline.plan, 5);
        std::uint32_t state = fft.state;
        std::uint32_t input = fft.input;
        std::uint32_t output = fft.output;
        decline.spoil(fft, state, input, output);
        const std::vector<std::uint8_t> before = fft.arena.snapshot();
        EXPECT_EQ(ov_rnnoise_fft(fft.arena.module(), state, input, output), 0);
        EXPECT_EQ(firstDifference(fft.arena.snapshot(), before), std::nullopt);
    }
}

TEST_F(FftKernel, TranslatedPathLeavesEveryTransformToTheTranslation)
{
    state_->env.kernelPath = KernelPath::translated;
    ModuleFft fft(*state_, kPlans[0], 3);
    EXPECT_EQ(ov_rnnoise_fft(fft.arena.module(), fft.state, fft.input, fft.output), 0);
}

} // namespace

#endif
