/*
 * Feeds a predictable 48 kHz stream through the gate and checks which audio goes to processing,
 * which becomes standby, and what gain render applies. The fixture tracks the stream position
 * across calls, so a delayed output can be compared with the exact input sample it came from.
 * Tests choose the state with configure, preceded by armActivation when the time of a press
 * matters, then feed blocks and read the recorded lists. Warm-up frames are dropped with clear(),
 * which leaves the gate and the stream position as they are.
 */
#include "PushProcessingGate.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ov {
namespace {

constexpr std::size_t frame = PushProcessingGate::frameSamples;
constexpr double rate = 48000.0;

// Drives a gate with dated blocks of a signal whose sample n is
// valueAt(n), and records what reaches each side.
class PushProcessingGateTest : public testing::Test {
protected:
    struct Standby {
        float rms;
        float peak;
        bool zeroFrame;
    };

    // Values run from 0.001 to 0.997 and are never zero, so a zero in the output can only be
    // muting or the delay line's initial silence. The period of 997 samples does not divide the
    // 1920-sample delay, so undelayed audio would not match by accident.
    static float valueAt(std::size_t n) { return 0.001f * static_cast<float>(n % 997 + 1); }

    // The capture time of sample n of the stream.
    static double timeOf(std::size_t n) { return 100.0 + static_cast<double>(n) / rate; }

    // Consumes `count` more stream samples as one block dated by its first
    // sample; renders every processed frame.
    void feed(std::size_t count, bool dated = true)
    {
        std::vector<float> block(count);
        for (std::size_t i = 0; i < count; ++i)
            block[i] = valueAt(position_ + i);
        // Must be read before position_ advances, since the date belongs to the block's first
        // sample. Once feed returns, position_ is the first sample of the next block, which the
        // press tests use as their time reference.
        const std::optional<double> at = dated ? std::optional<double>(timeOf(position_)) : std::nullopt;
        position_ += count;
        gate_.consume(
            block, at,
            [this](std::span<const float> samples) {
                // Both callbacks copy what they receive into vectors, since a span does not own
                // its samples. Rendering happens inside the processing callback, so rendered_[i]
                // always belongs to processed_[i].
                processed_.emplace_back(samples.begin(), samples.end());
                // Filled with -1, a value the signal never takes, so a sample that render forgot
                // to write would stand out.
                std::vector<float> buffer(samples.size(), -1.0f);
                gate_.render(samples, buffer, [this](std::span<const float> out) {
                    rendered_.emplace_back(out.begin(), out.end());
                });
            },
            [this](std::span<const float> zero, float rms, float peak) {
                bool allZero = zero.size() == frame;
                for (float s : zero)
                    allZero = allZero && s == 0.0f;
                standby_.push_back({rms, peak, allZero});
            });
    }

    // Frames since the last call.
    void clear()
    {
        processed_.clear();
        rendered_.clear();
        standby_.clear();
    }

    // Counts the zero frames the gate hands out to prime the context. Asking uses up the pending
    // prime, so a second call returns 0 until a new activation or a reset.
    int primes()
    {
        int count = 0;
        gate_.primeContext([&count](std::span<const float> zero) {
            EXPECT_EQ(zero.size(), frame);
            ++count;
        });
        return count;
    }

    // Runs the stream in standby until the delay line holds real audio.
    void standbyFor(std::size_t frames)
    {
        // The delay line holds 1920 samples, so four frames fill it and any beyond that push real
        // audio out of the far end.
        gate_.configure(ProcessingMode::pushToProcess, false, false);
        for (std::size_t i = 0; i < frames; ++i)
            feed(frame);
    }

    // The gate's clock reads this member through the lambda below. It is declared before gate_ so
    // that it is already initialised when the gate is constructed.
    double now_ = 500.0;
    PushProcessingGate gate_{[this] { return now_; }};
    std::size_t position_ = 0;
    std::vector<std::vector<float>> processed_;
    std::vector<std::vector<float>> rendered_;
    std::vector<Standby> standby_;
};

TEST_F(PushProcessingGateTest, AlwaysOnPassesEveryBlockUntouched)
{
    // Covers the empty block and both sides of the frame size: in this mode blocks are not cut
    // into frames, so each length must give exactly one call.
    for (std::size_t length : {0u, 1u, 479u, 480u, 1000u}) {
        std::vector<float> block(length, 0.25f);
        int calls = 0;
        gate_.consume(
            block, std::nullopt,
            [&](std::span<const float> samples) {
                ++calls;
                EXPECT_EQ(samples.data(), block.data());
                EXPECT_EQ(samples.size(), length);
                // One sample is too small for most of these lengths, so render has to hand back
                // the input span and leave the buffer alone.
                std::vector<float> buffer(1);
                gate_.render(samples, buffer, [&](std::span<const float> out) { EXPECT_EQ(out.data(), block.data()); });
            },
            [](std::span<const float>, float, float) { FAIL() << "no standby in alwaysOn"; });
        EXPECT_EQ(calls, 1) << length;
        EXPECT_TRUE(gate_.processing());
    }
    EXPECT_TRUE(gate_.protectsSpeech());
    EXPECT_EQ(primes(), 0);
}

TEST_F(PushProcessingGateTest, WithoutAHoldEveryFrameIsStandbyOfTheDelayedAudio)
{
    gate_.configure(ProcessingMode::pushToProcess, false, false);
    for (int i = 0; i < 10; ++i)
        feed(frame / 2 + 7);
    // Ten blocks of 247 samples make 2470, and this one adds the other 4730 to reach 7200, or 15
    // whole frames. The odd sizes show that framing does not depend on how the input is split.
    feed(frame * 15 - 10 * (frame / 2 + 7));

    ASSERT_EQ(standby_.size(), 15u);
    EXPECT_TRUE(processed_.empty());
    EXPECT_EQ(gate_.framesSkipped(), 15u);
    EXPECT_FALSE(gate_.processing());
    EXPECT_FALSE(gate_.protectsSpeech());
    // The first 1920 samples out of the delay line are its initial zeros;
    // later frames meter the stream 40 ms late.
    for (std::size_t f = 0; f < standby_.size(); ++f) {
        EXPECT_TRUE(standby_[f].zeroFrame);
        float sum = 0.0f;
        float peak = 0.0f;
        // For the first four frames the loop body never runs, so the expected levels stay 0. Frame
        // 4 is the first with real audio and meters stream samples 0 to 479.
        for (std::size_t i = 0; i < frame && f >= 4; ++i) {
            const float v = valueAt((f - 4) * frame + i);
            sum += v * v;
            peak = std::max(peak, v);
        }
        EXPECT_FLOAT_EQ(standby_[f].rms, std::sqrt(sum / 480.0f)) << f;
        EXPECT_FLOAT_EQ(standby_[f].peak, peak) << f;
    }
}

struct PressCase {
    std::string name;
    // Seconds between the press and the first sample of the next block.
    double before;
    // Passed to armActivation as is. In the late case the reserve counts as exceeded even though
    // the press lies within the delay line's reach.
    bool late;
    // First admitted sample of the first processed frame.
    std::size_t admitOffset;
    bool reserveExceeded;
};

void PrintTo(const PressCase& c, std::ostream* os)
{
    *os << c.name;
}

class PushProcessingGatePressTest : public PushProcessingGateTest, public testing::WithParamInterface<PressCase> {};

// A press is admitted from its capture time when the delay line still
// reaches back to it: the block's delayed samples at index k were captured
// 40 ms - k/48000 before the block.
TEST_P(PushProcessingGatePressTest, AdmitsAudioFromTheCaptureTimeOfThePress)
{
    const PressCase& c = GetParam();
    // Ten whole frames fill the delay line and leave no partial frame behind, so the next block
    // starts on a frame boundary and the offsets below count from its first sample.
    standbyFor(10);
    clear();

    const std::size_t blockStart = position_;
    // The press time has to be armed before configure starts the hold, because the activation
    // takes its admission point from it.
    gate_.armActivation(timeOf(blockStart) - c.before, c.late);
    gate_.configure(ProcessingMode::pushToProcess, true, false);
    EXPECT_EQ(primes(), 4);
    EXPECT_EQ(primes(), 0) << "one prime per activation";
    feed(2 * frame);

    ASSERT_EQ(processed_.size(), 2u);
    EXPECT_TRUE(standby_.empty());
    EXPECT_EQ(gate_.onsetReserveExceeded(), c.reserveExceeded);
    const std::vector<float>& first = processed_[0];
    const std::vector<float>& out = rendered_[0];
    for (std::size_t i = 0; i < frame; ++i) {
        // blockStart is 4800 here, so output sample 0 is stream sample 2880, captured 40 ms
        // earlier.
        const float delayed = valueAt(blockStart + i - PushProcessingGate::delaySamples);
        // The 48-sample fade-in runs from the frame's first sample, whether
        // or not that sample was admitted.
        const float fade = std::min(1.0f, 0.020833334f * static_cast<float>(i + 1));
        if (i < c.admitOffset) {
            ASSERT_EQ(first[i], 0.0f) << i;
            ASSERT_EQ(out[i], 0.0f) << i;
        } else {
            ASSERT_EQ(first[i], delayed) << i;
            ASSERT_NEAR(out[i], fade * first[i], 1e-6f) << i;
        }
    }
    EXPECT_EQ(rendered_[1], processed_[1]);
}

// The offset is the 40 ms delay minus the age of the press, at 48 samples per ms: 35 ms leaves 5
// ms, or 240 samples, and 30 ms leaves 480, the whole first frame. A press 50 ms back is older
// than the line reaches, so everything is admitted and the reserve is exceeded. For the 10 ms
// press the boundary lies at sample 1440, and 480 just says that the first frame is all muted.
INSTANTIATE_TEST_SUITE_P(Presses, PushProcessingGatePressTest,
                         testing::Values(PressCase{"thirty_five_ms_before", 0.035, false, 240, false},
                                         PressCase{"thirty_ms_before", 0.030, false, 480, false},
                                         PressCase{"fifty_ms_before", 0.050, false, 0, true},
                                         PressCase{"observed_late", 0.010, true, 480, true}),
                         [](const testing::TestParamInfo<PressCase>& info) { return info.param.name; });

TEST_F(PushProcessingGateTest, ReleaseRunsTheTailThenFadesToStandby)
{
    standbyFor(6);
    gate_.configure(ProcessingMode::pushToProcess, true, false);
    // Five held frames take the gain well past the 48-sample fade-in, so the tail starts at full
    // gain.
    for (int i = 0; i < 5; ++i)
        feed(frame);
    clear();

    gate_.configure(ProcessingMode::pushToProcess, false, false);
    EXPECT_TRUE(gate_.releasing());
    EXPECT_TRUE(gate_.protectsSpeech());
    for (int i = 0; i < 26; ++i)
        feed(frame);

    // 12000 samples (25 frames) are still processed; the 25th fades out
    // over its 480 samples; the 26th is standby.
    ASSERT_EQ(processed_.size(), 25u);
    ASSERT_EQ(standby_.size(), 1u);
    for (std::size_t f = 0; f < 24; ++f)
        ASSERT_EQ(rendered_[f], processed_[f]) << f;
    const std::vector<float>& last = rendered_[24];
    // The fade falls by 1/480 per sample, so the first sample keeps 479/480 of its value and the
    // last reaches exactly 0.
    EXPECT_NEAR(last[0], (1.0f - 0.0020833334f) * processed_[24][0], 1e-6f);
    EXPECT_EQ(last[frame - 1], 0.0f);
    // Compares the gain of neighbouring samples, which must not rise. The division works because
    // the test signal is never zero.
    for (std::size_t i = 1; i < frame; ++i)
        ASSERT_LE(last[i] / processed_[24][i], last[i - 1] / processed_[24][i - 1] + 1e-6f) << i;
    EXPECT_FALSE(gate_.releasing());
    EXPECT_FALSE(gate_.protectsSpeech());
    EXPECT_FALSE(gate_.processing());
}

TEST_F(PushProcessingGateTest, APressDuringTheTailContinuesTheStream)
{
    standbyFor(6);
    gate_.configure(ProcessingMode::pushToProcess, true, false);
    primes();
    feed(5 * frame + frame / 2);
    // Released mid-frame: the 25th frame after the release completes with
    // 240 samples of tail left, so the render gain fades to 240/480.
    gate_.configure(ProcessingMode::pushToProcess, false, false);
    // Together with the half frame already pending this completes 25 frames, but only 11760 of the
    // 12000 tail samples have been used, so the gate is still releasing.
    feed(24 * frame + frame / 2);
    ASSERT_TRUE(gate_.releasing());
    clear();

    // A press now neither primes nor sets a boundary, and the gain climbs
    // back at 1/48 per sample.
    gate_.armActivation(timeOf(position_) - 0.035, false);
    gate_.configure(ProcessingMode::pushToProcess, true, false);
    EXPECT_EQ(primes(), 0);
    feed(frame);
    ASSERT_EQ(processed_.size(), 1u);
    EXPECT_FALSE(gate_.onsetReserveExceeded());
    for (std::size_t i = 0; i < frame; ++i) {
        ASSERT_NE(processed_[0][i], 0.0f) << "no onset inside the running stream";
        // The climb starts from the gain of 0.5 where the interrupted fade stopped, and reaches 1
        // after 24 samples. A restart from 0 would be heard as a dip.
        const float expected = std::min(1.0f, 0.5f + 0.020833334f * static_cast<float>(i + 1));
        ASSERT_NEAR(rendered_[0][i], expected * processed_[0][i], 1e-5f) << i;
    }
}

TEST_F(PushProcessingGateTest, FailOpenProcessesWithoutAHoldAndReleasesWithATail)
{
    standbyFor(6);
    clear();
    // The third argument alone opens the gate here, with no hold. No prime is expected on this
    // path, unlike an activation by a press.
    gate_.configure(ProcessingMode::pushToProcess, false, true);
    EXPECT_EQ(primes(), 0);
    EXPECT_TRUE(gate_.protectsSpeech());
    for (int i = 0; i < 3; ++i)
        feed(frame);
    EXPECT_EQ(processed_.size(), 3u);
    EXPECT_TRUE(standby_.empty());

    clear();
    // Dropping that flag must end like releasing a hold: 25 frames of tail, then standby.
    gate_.configure(ProcessingMode::pushToProcess, false, false);
    EXPECT_TRUE(gate_.releasing());
    for (int i = 0; i < 26; ++i)
        feed(frame);
    EXPECT_EQ(processed_.size(), 25u);
    EXPECT_EQ(standby_.size(), 1u);
}

TEST_F(PushProcessingGateTest, SwitchingModesClearsTheDelayLine)
{
    // The hold stays true through all the configure calls, so only the change of mode can account
    // for the cleared line.
    gate_.configure(ProcessingMode::pushToProcess, true, false);
    for (int i = 0; i < 6; ++i)
        feed(frame);
    gate_.configure(ProcessingMode::alwaysOn, true, false);
    feed(frame);
    gate_.configure(ProcessingMode::pushToProcess, true, false);
    clear();
    for (int i = 0; i < 6; ++i)
        feed(frame);

    ASSERT_EQ(processed_.size(), 6u);
    for (std::size_t f = 0; f < 4; ++f)
        for (float s : processed_[f])
            ASSERT_EQ(s, 0.0f) << f;
    // Seven frames were fed before the switch back, so this is stream sample 3360, the first one
    // after it. It appears in the fifth frame, once the 1920 zeros have gone through.
    EXPECT_EQ(processed_[4][0], valueAt(position_ - 2 * frame - PushProcessingGate::delaySamples));
}

TEST_F(PushProcessingGateTest, ResetAtRouteStartFollowsTheHold)
{
    gate_.configure(ProcessingMode::pushToProcess, true, false);
    // Uses up the prime of the activation, so the four frames counted after reset can only come
    // from the reset itself.
    primes();
    gate_.reset();
    EXPECT_TRUE(gate_.processing());
    EXPECT_EQ(primes(), 4);

    // Ending the hold starts a tail, which gives the following reset something to drop.
    gate_.configure(ProcessingMode::pushToProcess, false, false);
    gate_.reset();
    EXPECT_FALSE(gate_.processing());
    EXPECT_FALSE(gate_.releasing()) << "reset drops the tail";
    EXPECT_EQ(primes(), 0);
}

TEST_F(PushProcessingGateTest, UndatedBlocksFollowOnFromTheLastOrFromNow)
{
    // The first undated block ends now; later ones follow on from it.
    standbyFor(6);
    gate_.configure(ProcessingMode::pushToProcess, false, false);
    gate_.armActivation(now_ - 0.005, false);
    gate_.configure(ProcessingMode::pushToProcess, true, false);
    feed(frame, false);
    feed(frame, false);
    // Frames muted ahead of the press still go to the processing side, so the list fills whether
    // or not the press has been reached.
    ASSERT_FALSE(processed_.empty());
    EXPECT_FALSE(gate_.onsetReserveExceeded());
}

TEST_F(PushProcessingGateTest, NonFiniteSamplesEnterTheDelayLineAsSilence)
{
    gate_.configure(ProcessingMode::pushToProcess, true, false);
    std::vector<float> block(frame, std::numeric_limits<float>::quiet_NaN());
    block[1] = std::numeric_limits<float>::infinity();
    // Six blocks are needed because the first four frames out are the line's initial zeros; only
    // the last two carry the replaced samples. A NaN that got through would fail the comparison,
    // as it equals nothing.
    for (int i = 0; i < 6; ++i)
        gate_.consume(block, timeOf(static_cast<std::size_t>(i) * frame),
                      [](std::span<const float> samples) {
                          for (float s : samples)
                              ASSERT_EQ(s, 0.0f);
                      },
                      [](std::span<const float>, float, float) {});
}

TEST_F(PushProcessingGateTest, ConsumeAndRenderAllocateNothing)
{
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "needs the AddressSanitizer build";
    // 777 is no multiple of the frame size, so frames straddle blocks and the gate has to carry
    // partial frames between calls.
    std::vector<float> block(777, 0.1f);
    std::vector<float> buffer(frame);
    std::size_t frames = 0;
    gate_.configure(ProcessingMode::pushToProcess, true, false);
    // Created after the vectors and the first configure, so their allocations are not counted.
    test::AllocationCounter counter;
    for (int i = 0; i < 40; ++i) {
        // The release halfway leaves 20 * 777 = 15540 samples, more than the 12000 of the tail, so
        // the run covers the hold, the fade-out and standby.
        if (i == 20)
            gate_.configure(ProcessingMode::pushToProcess, false, false);
        gate_.consume(
            block, std::nullopt,
            [&](std::span<const float> samples) {
                gate_.render(samples, buffer, [&](std::span<const float>) { ++frames; });
            },
            [&](std::span<const float>, float, float) { ++frames; });
    }
    EXPECT_EQ(counter.count(), 0u);
    // 31080 samples make 64 whole frames, and the integer division drops the 360 still waiting in
    // the gate. Processed and standby frames both count, so none may be lost at the change.
    EXPECT_EQ(frames, 40u * 777u / frame);
}

} // namespace
} // namespace ov
