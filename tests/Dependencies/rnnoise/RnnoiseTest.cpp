// The RNNoise API as the engine relies on it: 480-sample frames in 16-bit
// scale, noise suppressed, voice kept and flagged, states independent.

#include "rnnoise.h"

#ifdef ORVANE_RNNOISE_WASM
#include "WasmDenoiseState.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kFrame = 480;
constexpr int kFramesPerSecond = 100;
// Two seconds: RNNoise settles in the first, the second is measured.
constexpr int kLongFrames = 2 * kFramesPerSecond;
// Enough for states to diverge where only sameness is checked.
constexpr int kShortFrames = kFramesPerSecond / 2;
constexpr double kSampleRate = 48000.0;

struct StateDeleter {
    void operator()(DenoiseState* state) const { rnnoise_destroy(state); }
};
using StatePtr = std::unique_ptr<DenoiseState, StateDeleter>;

StatePtr makeState()
{
    return StatePtr(rnnoise_create(nullptr));
}

// RMS in 16-bit scale for a level in dB relative to full scale.
double rmsForDbfs(double dbfs)
{
    return 32768.0 * std::pow(10.0, dbfs / 20.0);
}

using Signal = std::vector<float>;

void scaleToRms(Signal& signal, double rms)
{
    const double energy = std::inner_product(signal.begin(), signal.end(), signal.begin(), 0.0);
    const double gain = rms / std::sqrt(energy / static_cast<double>(signal.size()));
    for (float& sample : signal)
        sample = static_cast<float>(sample * gain);
}

Signal whiteNoise(double dbfs, int frames)
{
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    Signal signal(static_cast<std::size_t>(frames) * kFrame);
    for (float& sample : signal)
        sample = normal(random);
    scaleToRms(signal, rmsForDbfs(dbfs));
    return signal;
}

// An /a/-like vowel: harmonics up to 4 kHz of a fundamental gliding between
// 120 and 180 Hz, shaped by formants at 700, 1220 and 2600 Hz, in 4 Hz
// syllables. Without the formants RNNoise takes a harmonic series for noise.
Signal vowel(double dbfs, int frames)
{
    Signal signal(static_cast<std::size_t>(frames) * kFrame);
    double phase = 0.0; // in periods of the fundamental
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double fundamental = 150.0 + 30.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
        phase += fundamental / kSampleRate;
        double sample = 0.0;
        for (int k = 1; k * fundamental < 4000.0; ++k) {
            const double frequency = k * fundamental;
            const auto formant = [frequency](double centre, double bandwidth) {
                const double x = (frequency - centre) / bandwidth;
                return 1.0 / (1.0 + x * x);
            };
            const double amplitude
                = 0.2 / k + formant(700.0, 130.0) + 0.5 * formant(1220.0, 150.0) + 0.25 * formant(2600.0, 200.0);
            sample += amplitude * std::sin(2.0 * std::numbers::pi * k * phase);
        }
        const double syllable = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * 4.0 * t);
        signal[i] = static_cast<float>(sample * syllable);
    }
    scaleToRms(signal, rmsForDbfs(dbfs));
    return signal;
}

struct Processed {
    Signal output;
    std::vector<float> probabilities;
};

// Feeds frames [first, last) of `input` to `state`.
void processFrames(DenoiseState* state, const Signal& input, int first, int last, Processed& run)
{
    run.output.resize(input.size());
    run.probabilities.resize(input.size() / kFrame);
    for (int frame = first; frame < last; ++frame) {
        const std::size_t offset = static_cast<std::size_t>(frame) * kFrame;
        run.probabilities[frame] = rnnoise_process_frame(state, &run.output[offset], &input[offset]);
    }
}

Processed processAll(DenoiseState* state, const Signal& input)
{
    Processed run;
    processFrames(state, input, 0, static_cast<int>(input.size() / kFrame), run);
    return run;
}

// Output energy over input energy, in dB, after the first second (the time
// RNNoise takes to settle on a noise estimate).
double gainAfterFirstSecondDb(const Signal& input, const Signal& output)
{
    const auto from = static_cast<std::ptrdiff_t>(kFramesPerSecond) * kFrame;
    const double in = std::inner_product(input.begin() + from, input.end(), input.begin() + from, 0.0);
    const double out = std::inner_product(output.begin() + from, output.end(), output.begin() + from, 0.0);
    return 10.0 * std::log10(out / in);
}

double meanProbabilityAfterFirstSecond(const Processed& run)
{
    const auto from = run.probabilities.begin() + kFramesPerSecond;
    return std::accumulate(from, run.probabilities.end(), 0.0) / static_cast<double>(run.probabilities.end() - from);
}

TEST(Rnnoise, FrameIsTenMillisecondsAt48kHz)
{
    EXPECT_EQ(rnnoise_get_frame_size(), kFrame);
}

TEST(Rnnoise, SuppressesWhiteNoise)
{
    const StatePtr state = makeState();
    ASSERT_TRUE(state);
    const Signal noise = whiteNoise(-35.0, kLongFrames);
    const Processed run = processAll(state.get(), noise);
    // Measured: about -39 dB.
    EXPECT_LT(gainAfterFirstSecondDb(noise, run.output), -20.0);
}

TEST(Rnnoise, KeepsVoicedSoundAndFlagsIt)
{
    const StatePtr state = makeState();
    ASSERT_TRUE(state);
    const Signal voice = vowel(-20.0, kLongFrames);
    const Processed run = processAll(state.get(), voice);
    // Measured: within 0.1 dB, probability above 0.99.
    EXPECT_NEAR(gainAfterFirstSecondDb(voice, run.output), 0.0, 1.0);
    EXPECT_GT(meanProbabilityAfterFirstSecond(run), 0.9);
}

TEST(Rnnoise, StatesKeepSeparateMemories)
{
    const Signal noise = whiteNoise(-35.0, kShortFrames);
    const Signal voice = vowel(-20.0, kShortFrames);
    const Processed noiseAlone = processAll(makeState().get(), noise);
    const Processed voiceAlone = processAll(makeState().get(), voice);

    const StatePtr a = makeState();
    const StatePtr b = makeState();
    ASSERT_TRUE(a && b);
    Processed noiseShared;
    Processed voiceShared;
    for (int frame = 0; frame < kShortFrames; ++frame) {
        processFrames(a.get(), noise, frame, frame + 1, noiseShared);
        processFrames(b.get(), voice, frame, frame + 1, voiceShared);
    }
    EXPECT_EQ(noiseShared.output, noiseAlone.output);
    EXPECT_EQ(noiseShared.probabilities, noiseAlone.probabilities);
    EXPECT_EQ(voiceShared.output, voiceAlone.output);
    EXPECT_EQ(voiceShared.probabilities, voiceAlone.probabilities);
}

TEST(Rnnoise, ProcessesInPlace)
{
    const Signal voice = vowel(-20.0, kShortFrames);
    const Processed separate = processAll(makeState().get(), voice);

    const StatePtr state = makeState();
    ASSERT_TRUE(state);
    Signal buffer = voice;
    for (int frame = 0; frame < kShortFrames; ++frame) {
        float* samples = &buffer[static_cast<std::size_t>(frame) * kFrame];
        EXPECT_EQ(rnnoise_process_frame(state.get(), samples, samples), separate.probabilities[frame]);
    }
    EXPECT_EQ(buffer, separate.output);
}

// Each state owns a whole module instance (about 20 MB of linear memory);
// the sanitizer build reports anything a cycle leaves behind.
TEST(Rnnoise, CreatesAndDestroysRepeatedly)
{
    const Signal voice = vowel(-20.0, kShortFrames);
    float out[kFrame];
    for (int cycle = 0; cycle < 25; ++cycle) {
        DenoiseState* state = rnnoise_create(nullptr);
        ASSERT_NE(state, nullptr);
        rnnoise_process_frame(state, out, voice.data());
        rnnoise_destroy(state);
    }
    rnnoise_destroy(nullptr);
}

#ifdef ORVANE_RNNOISE_WASM

TEST(RnnoiseWasm, RejectsArgumentsItCannotUse)
{
    // A model belongs to a native library; the module has only its own.
    RNNModel* foreignModel = reinterpret_cast<RNNModel*>(&foreignModel);
    EXPECT_EQ(rnnoise_create(foreignModel), nullptr);

    const StatePtr state = makeState();
    ASSERT_TRUE(state);
    float frame[kFrame] = {};
    EXPECT_EQ(rnnoise_process_frame(nullptr, frame, frame), 0.0f);
    EXPECT_EQ(rnnoise_process_frame(state.get(), nullptr, frame), 0.0f);
    EXPECT_EQ(rnnoise_process_frame(state.get(), frame, nullptr), 0.0f);
}

// A trap inside the module (here: the module's state pointer sent past the
// end of its memory) passes that frame through, reports no voice, and the
// state then works like a new one.
TEST(RnnoiseWasm, TrapPassesFrameThroughAndRestarts)
{
    const Signal voice = vowel(-20.0, kShortFrames);
    const StatePtr state = makeState();
    const StatePtr fresh = makeState();
    ASSERT_TRUE(state && fresh);
    Processed before;
    processFrames(state.get(), voice, 0, 10, before);

    state->moduleState = state->module.w2c_memory.size + (16u << 20);
    float out[kFrame];
    EXPECT_EQ(rnnoise_process_frame(state.get(), out, &voice[10 * kFrame]), 0.0f);
    EXPECT_TRUE(std::equal(out, out + kFrame, &voice[10 * kFrame]));
    EXPECT_EQ(state->traps, 1u);

    Processed restarted;
    Processed reference;
    processFrames(state.get(), voice, 11, kShortFrames, restarted);
    processFrames(fresh.get(), voice, 11, kShortFrames, reference);
    EXPECT_EQ(restarted.output, reference.output);
    EXPECT_EQ(restarted.probabilities, reference.probabilities);
}

#endif

} // namespace
