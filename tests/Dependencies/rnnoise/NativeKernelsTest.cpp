// Whole denoisers with the native kernels (linear layers, FFT, pitch
// correlation) against the untouched translated module: the same talker in
// room noise through both, on every kernel path this CPU has. Equal means
// the same bits in every sample and every voice probability.

#include "rnnoise.h"

#ifdef ORVANE_RNNOISE_WASM

#include "ActivationKernel.h"
#include "FftKernel.h"
#include "LinearLayerKernel.h"
#include "ModuleArena.h"
#include "PitchCorrelationKernel.h"
#include "SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using ov::rnnoise::KernelPath;
using ov::test::firstDifference;
using ov::test::StatePtr;

constexpr int kFrame = 480;

TEST(NativeKernels, AreInstalledForThePinnedModule)
{
    // The package is pinned; a build that lost a kernel would still pass
    // every other test, only slower.
    EXPECT_EQ(ov_rnnoise_linear_kernel_installed(), 1);
    EXPECT_EQ(ov_rnnoise_activation_kernel_installed(), 1);
    EXPECT_EQ(ov_rnnoise_fft_kernel_installed(), 1);
    EXPECT_EQ(ov_rnnoise_pitch_xcorr_kernel_installed(), 1);
    EXPECT_TRUE(ov::rnnoise::kernelPathSupported(ov::rnnoise::fastestKernelPath()));
}

struct Denoised {
    std::vector<float> output;
    std::vector<float> probabilities;
    std::uint64_t layers = 0;
    std::uint64_t activations = 0;
    std::uint64_t ffts = 0;
    std::uint64_t correlations = 0;
};

Denoised denoise(KernelPath path, const std::vector<float>& input)
{
    Denoised run;
    const StatePtr state(rnnoise_create(nullptr));
    if (!state)
        return run;
    state->env.kernelPath = path;
    run.output.resize(input.size());
    for (std::size_t at = 0; at + kFrame <= input.size(); at += kFrame)
        run.probabilities.push_back(rnnoise_process_frame(state.get(), &run.output[at], &input[at]));
    run.layers = state->env.kernelLayers;
    run.activations = state->env.kernelActivations;
    run.ffts = state->env.kernelFfts;
    run.correlations = state->env.kernelCorrelations;
    return run;
}

class NativeKernelsDenoiser : public ov::test::KernelPathTest {
protected:
    static void SetUpTestSuite()
    {
        // Phrases with pauses at about -12 dBFS peaks over noise at -40 dBFS
        // RMS, in 16-bit scale like the engine sends them; the loudest
        // frames reach 0.9 of full scale.
        input_ = ov::test::SpeechLikeSignal::make(25.0, 0.9f, 0.01f).mixed();
        for (float& sample : input_)
            sample *= 32768.0f;
        reference_ = denoise(KernelPath::translated, input_);
    }
    static void TearDownTestSuite()
    {
        input_ = {};
        reference_ = {};
    }

    static std::vector<float> input_;
    static Denoised reference_;
};

std::vector<float> NativeKernelsDenoiser::input_;
Denoised NativeKernelsDenoiser::reference_;

TEST_P(NativeKernelsDenoiser, GiveTheTranslationsOutputAndVoiceProbability)
{
    ASSERT_EQ(reference_.probabilities.size(), input_.size() / kFrame);
    const Denoised run = denoise(GetParam(), input_);
    ASSERT_EQ(run.probabilities.size(), reference_.probabilities.size());
    EXPECT_EQ(firstDifference(run.output, reference_.output), std::nullopt) << "first different sample";
    EXPECT_EQ(firstDifference(run.probabilities, reference_.probabilities), std::nullopt)
        << "first frame with a different voice probability";
    // Every frame, each of the model's ten layers and their activations, the
    // three transforms (analysis, pitch-delayed analysis, synthesis) and the
    // two pitch correlations (the lag search and the analysis
    // autocorrelation) ran on the kernels; the untouched module took none.
    const std::uint64_t frames = run.probabilities.size();
    EXPECT_EQ(reference_.layers + reference_.activations + reference_.ffts + reference_.correlations, 0u);
    EXPECT_EQ(run.layers, 10 * frames);
    EXPECT_EQ(run.activations, 10 * frames);
    EXPECT_EQ(run.ffts, 3 * frames);
    EXPECT_EQ(run.correlations, 2 * frames);
    // The signal must exercise the model: speech found, noise cut.
    float most = 0.0f;
    for (const float p : reference_.probabilities)
        most = std::max(most, p);
    EXPECT_GT(most, 0.9f);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NativeKernelsDenoiser, ::testing::ValuesIn(ov::test::kKernelPaths), ov::test::kernelPathName);

} // namespace

#endif
