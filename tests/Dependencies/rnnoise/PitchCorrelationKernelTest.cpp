// The native pitch cross-correlation against the module's translated one,
// on every kernel path this CPU has: sizes around the four-lag blocks and
// the SIMD widths, RNNoise's own, and values whose sums overflow; then the
// calls only the translation may handle.

#include "rnnoise.h"

#ifdef ORVANE_RNNOISE_WASM

#include "ModuleArena.h"
#include "PitchCorrelationKernel.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {

using ov::rnnoise::KernelPath;
using ov::test::firstDifference;
using ov::test::ModuleArena;
using ov::test::StatePtr;

// A signal x, a history y and the output, in module memory.
struct ModuleCorrelation {
    // Accepts zero lengths and lag counts: every array gets at least one element, so the addresses
    // are real even when nothing is to be read or written.
    ModuleCorrelation(DenoiseState& state, std::int32_t length, std::int32_t lags, std::uint32_t seed)
        : arena(state)
        , length(length)
        , lags(lags)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<float> signal(std::size_t(std::max(length, 1)));
        // The last lag reads up to history element length + lags - 2, so this is one more than
        // needed: 240 samples over 147 lags read 386 values of 387.
        std::vector<float> history(std::size_t(std::max(length + lags, 1)));
        for (float& v : signal)
            v = 20000.0f * unit(random);
        // Keeps the sums far from overflow: at most 860 * 20000 * 20000, about 3.4e11. These runs
        // therefore compare ordinary rounding, and overflow has its own test.
        for (float& v : history)
            v = 20000.0f * unit(random);
        x = arena.place(signal);
        y = arena.place(history);
        xcorr = arena.allocate(static_cast<std::uint32_t>(4 * std::max(lags, 1)));
    }

    // Comes first because the constructor places the other arrays through it; it also frees them,
    // so the denoiser must outlive this object.
    ModuleArena arena;
    std::int32_t length;
    std::int32_t lags;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t xcorr = 0;
};

// Signed here, but cast to unsigned for the calls, which take the module's 32-bit values as raw
// bits.
struct Size {
    std::int32_t length;
    std::int32_t lags;
};

// RNNoise's calls (the pitch search's 240 samples over 147 lags, the
// autocorrelation's 860 over 5), lengths around the module's unrolling by
// four and lag counts around its blocks of four and the 4, 8, 16 and 32
// lanes here.
const Size kSizes[] = { { 240, 147 }, { 860, 5 }, { 0, 9 }, { 1, 1 }, { 3, 4 }, { 4, 3 }, { 5, 5 }, { 7, 8 }, { 8, 15 },
    { 9, 16 }, { 13, 31 }, { 16, 32 }, { 17, 33 }, { 64, 71 }, { 2, 0 } };

using PitchCorrelationKernel = ov::test::KernelStateTest;

// Compares the whole module memory, so a write just beyond the last lag fails as surely as a wrong
// sum. The sizes with no samples or no lags must also be taken by the kernel, not declined.
TEST_P(PitchCorrelationKernel, WritesWhatTheTranslationWrites)
{
    std::uint32_t seed = 1;
    for (const Size size : kSizes) {
        SCOPED_TRACE(::testing::Message() << size.length << " samples, " << size.lags << " lags");
        ModuleCorrelation call(*state_, size.length, size.lags, seed++);
        const auto run = [&](auto function) {
            function(call.arena.module(), call.x, call.y, call.xcorr, static_cast<std::uint32_t>(size.length),
                static_cast<std::uint32_t>(size.lags));
        };
        const std::vector<std::uint8_t> before = call.arena.snapshot();
        run(ov_rnnoise_translated_pitch_xcorr);
        const std::vector<std::uint8_t> translated = call.arena.snapshot();
        // The kernel must start from the same bytes as the translation; otherwise outputs it
        // failed to write would still hold the right values.
        call.arena.restore(before);
        EXPECT_EQ(ov_rnnoise_pitch_xcorr(call.arena.module(), call.x, call.y, call.xcorr,
                      static_cast<std::uint32_t>(size.length), static_cast<std::uint32_t>(size.lags)),
            1);
        EXPECT_EQ(firstDifference(call.arena.snapshot(), translated), std::nullopt);
    }
}

TEST_P(PitchCorrelationKernel, OverflowingSumsRoundLikeTheTranslation)
{
    // Products near the float limit: partial sums reach infinity and some
    // come back through NaN exactly where the module's order takes them.
    ModuleCorrelation call(*state_, 40, 37, 11);
    // Paired with the history below, some products overflow alone (-2e19 * -3e19 = 6e38, above the
    // float limit of about 3.4e38), while others fit but overflow when added (-3e38 twice). Adding
    // infinities of opposite sign then gives NaN.
    for (std::int32_t j = 0; j < 40; ++j)
        call.arena.write(call.x + 4 * j, j % 3 == 0 ? 1.0e19f : -2.0e19f);
    // A period of 5 against the signal's 3 changes which values meet from lag to lag, so the sums
    // overflow at different points.
    for (std::int32_t j = 0; j < 40 + 37; ++j)
        call.arena.write(call.y + 4 * j, j % 5 == 0 ? -3.0e19f : 1.5e19f);
    const std::vector<std::uint8_t> before = call.arena.snapshot();
    ov_rnnoise_translated_pitch_xcorr(call.arena.module(), call.x, call.y, call.xcorr, 40, 37);
    const std::vector<float> translated = call.arena.read<float>(call.xcorr, 37);
    call.arena.restore(before);
    ASSERT_EQ(ov_rnnoise_pitch_xcorr(call.arena.module(), call.x, call.y, call.xcorr, 40, 37), 1);
    // Compares bits, since a NaN never equals itself under ordinary float comparison.
    EXPECT_EQ(firstDifference(call.arena.read<float>(call.xcorr, 37), translated), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PitchCorrelationKernel, ::testing::ValuesIn(ov::test::kKernelPaths), ov::test::kernelPathName);

struct DeclineCase {
    const char* name;
    // Changes only the arguments of the call; the correlation is passed so that a case can work
    // out addresses from it.
    std::function<void(ModuleCorrelation&, std::uint32_t& x, std::uint32_t& y, std::uint32_t& xcorr,
        std::uint32_t& length, std::uint32_t& lags)>
        spoil;
};

// The damage is measured against 24 samples and 20 lags: 4 samples fit at the signal's address, 16
// values at the history's and 2 results at the output's. The negative values are -4 and the lowest
// 32-bit integer.
const DeclineCase kDeclineCases[] = {
    { "NegativeLength", [](auto&, auto&, auto&, auto&, std::uint32_t& length, auto&) { length = 0xfffffffcu; } },
    { "NegativeLags", [](auto&, auto&, auto&, auto&, auto&, std::uint32_t& lags) { lags = 0x80000000u; } },
    { "SignalPastTheEnd",
        [](ModuleCorrelation& c, std::uint32_t& x, auto&, auto&, auto&, auto&) { x = c.arena.memorySize() - 16; } },
    { "HistoryPastTheEnd",
        [](ModuleCorrelation& c, auto&, std::uint32_t& y, auto&, auto&, auto&) { y = c.arena.memorySize() - 64; } },
    { "OutputPastTheEnd",
        [](ModuleCorrelation& c, auto&, auto&, std::uint32_t& xcorr, auto&, auto&) {
            xcorr = c.arena.memorySize() - 8;
        } },
    { "OutputOverHistory",
        [](ModuleCorrelation&, auto&, std::uint32_t& y, std::uint32_t& xcorr, auto&, auto&) { xcorr = y + 12; } },
    { "OutputOverSignal",
        [](ModuleCorrelation&, std::uint32_t& x, auto&, std::uint32_t& xcorr, auto&, auto&) { xcorr = x + 4; } },
};

TEST(PitchCorrelationKernelDeclines, WhatOnlyTheTranslationMayDo)
{
    const StatePtr state(rnnoise_create(nullptr));
    ASSERT_TRUE(state);
    for (const DeclineCase& decline : kDeclineCases) {
        SCOPED_TRACE(decline.name);
        ModuleCorrelation call(*state, 24, 20, 3);
        std::uint32_t x = call.x, y = call.y, xcorr = call.xcorr, length = 24, lags = 20;
        decline.spoil(call, x, y, xcorr, length, lags);
        // Nothing at all may change on a refusal, so the whole memory is compared, not just the
        // output, which in some cases lies partly outside it.
        const std::vector<std::uint8_t> before = call.arena.snapshot();
        EXPECT_EQ(ov_rnnoise_pitch_xcorr(call.arena.module(), x, y, xcorr, length, lags), 0);
        EXPECT_EQ(firstDifference(call.arena.snapshot(), before), std::nullopt);
    }
    // Must come after the loop: on this path every call is declined, so the cases above would pass
    // whatever their arguments.
    state->env.kernelPath = KernelPath::translated;
    // A valid call, so the refusal can come only from the selected path.
    ModuleCorrelation call(*state, 24, 20, 3);
    EXPECT_EQ(ov_rnnoise_pitch_xcorr(call.arena.module(), call.x, call.y, call.xcorr, 24, 20), 0);
}

} // namespace

#endif
