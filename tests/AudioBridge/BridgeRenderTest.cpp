// The render path on a bridge record without streams: priming, drift, gap
// fades, crossfades, trims, transition fades, mute, channel layout and
// statistics, at 48 kHz with 480-frame callbacks unless a case says so.

#include "BridgeHandles.h"
#include "BridgeRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using ov::AudioChannelBuffer;

// Drives ov::bridge::render by hand on a record the fixture fills in itself, so each callback runs
// in the test's own thread at a size the test picks. The fixture owns the output ring: make and
// TearDown destroy it explicitly.
class Render : public ::testing::Test {
protected:
    void SetUp() override { make(48000); }
    void TearDown() override { ov_ring_destroy(bridge_->outputRing); }

    // Starts over with a fresh record, so a test that loops over rates or directions carries no
    // counters, fades or queued samples from one pass into the next.
    void make(double rate, std::uint32_t channels = 2)
    {
        // Must come before bridge_ is replaced, because the old record holds the fixture's only
        // pointer to the ring. On the call from SetUp bridge_ is still null and there is nothing
        // to free.
        if (bridge_)
            ov_ring_destroy(bridge_->outputRing);
        bridge_ = std::make_unique<ov_bridge>();
        bridge_->outputRate = rate;
        // A quarter of a second of audio: 12000 samples at 48 kHz, 2000 at 8 kHz.
        bridge_->outputRing = ov_ring_create(std::uint32_t(rate * 0.25));
        // The 7.0 marks samples the render path never wrote, so a channel it skips cannot pass for
        // silence. The 8192 samples also bound the frame count a test may hand to render.
        storage_.assign(channels, std::vector<float>(8192, 7.0f));
        buffers_.assign(channels, AudioChannelBuffer {});
    }

    void queue(std::uint32_t count, float value = 0.25f)
    {
        const std::vector<float> samples(count, value);
        ov_bridge_write(bridge_.get(), samples.data(), count);
    }

    // Renders one callback; returns the first channel.
    const std::vector<float>& render(std::uint32_t frames = 480)
    {
        // The size is in bytes, so 480 frames give 1920. It is set again before each callback
        // because the frame count may change.
        for (std::size_t c = 0; c < buffers_.size(); ++c)
            buffers_[c] = AudioChannelBuffer { storage_[c].data(), frames * std::uint32_t(sizeof(float)) };
        ov::bridge::render(*bridge_, frames, buffers_);
        // A copy of the first channel. The returned reference names this same vector, so the next
        // call overwrites what an earlier result showed; a test that compares callbacks has to
        // copy first.
        last_.assign(storage_[0].begin(), storage_[0].begin() + frames);
        return last_;
    }

    std::uint64_t underruns() const { return bridge_->underruns.load(); }

    std::unique_ptr<ov_bridge> bridge_;
    std::vector<std::vector<float>> storage_;
    std::vector<AudioChannelBuffer> buffers_;
    std::vector<float> last_;
};

TEST_F(Render, StaysSilentUntilTheTargetIsQueued)
{
    // Target: max(30 ms, 3 callbacks + 2) = 1442 samples.
    queue(1441);
    for (float x : render())
        EXPECT_EQ(x, 0.0f);
    // Waiting for the target counts neither as an underrun nor as rendered frames; the single
    // extra sample below reaches 1442 and starts playback in that same callback.
    EXPECT_FALSE(bridge_->primed);
    EXPECT_EQ(underruns(), 0u);
    EXPECT_EQ(bridge_->rendered.load(), 0u);
    queue(1);
    for (float x : render())
        EXPECT_NEAR(x, 0.25f, 1e-6f);
    EXPECT_TRUE(bridge_->primed);
    EXPECT_EQ(bridge_->rendered.load(), 480u);
}

TEST_F(Render, AnUnderrunFadesToExactSilenceOver3ms)
{
    queue(1442 + 100);
    render(); // primed, 480 used
    render();
    render();
    const std::vector<float>& out = render(); // 102 left: runs dry within this callback
    EXPECT_EQ(underruns(), 1u);
    EXPECT_FALSE(bridge_->primed);
    std::size_t dry = 0;
    // Finds where the fade begins by the first sample that is not exactly 0.25. The bound of 90
    // rather than 102 leaves room for the few samples drift correction may take.
    while (dry < out.size() && out[dry] == 0.25f)
        ++dry;
    ASSERT_GT(dry, 90u);
    // 144 samples of linear ramp, then zeros.
    for (std::size_t i = 0; i < 144; ++i)
        EXPECT_NEAR(out[dry + i], 0.25f * float(143 - i) / 144.0f, 1e-6f) << i;
    EXPECT_EQ(out[dry + 143], 0.0f);
    for (std::size_t i = dry + 144; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0.0f);
}

TEST_F(Render, TheNextStartAfterAnUnderrunCrossfadesInOver5ms)
{
    queue(1442);
    render();
    // Three callbacks use 1440 of the 1442 samples, so the fourth runs dry. The silent ones after
    // it must not raise the count above one.
    for (int i = 0; i < 5; ++i)
        render();
    ASSERT_EQ(underruns(), 1u);
    queue(2400);
    const std::vector<float>& out = render();
    // The first sample is one step of 240 up from silence, 0.25 / 240 = 0.00104. Sample 119 is
    // step 120, half way, and sample 239 completes the fade.
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LE(out[0], 0.003f);
    EXPECT_NEAR(out[119], 0.125f, 0.002f);
    EXPECT_EQ(out[239], 0.25f);
    EXPECT_EQ(out[479], 0.25f);
}

TEST_F(Render, ABacklogIsTrimmedToOneCallbackPlusTheTarget)
{
    queue(2400);
    render();
    queue(3000); // 4920 queued: above 80 ms and above 480 + 1442
    const std::vector<float>& out = render();
    EXPECT_EQ(bridge_->trims.load(), 1u);
    // 1922 left before this callback took its 480 (and a little drift).
    EXPECT_NEAR(double(ov_ring_count(bridge_->outputRing)), 1922 - 480, 2);
    // The trim happened while playing, so a crossfade starts from the last
    // sample; with a constant input that is invisible.
    EXPECT_EQ(bridge_->crossfadeRemaining, 0u);
    EXPECT_NEAR(out[0], 0.25f, 1e-6f);
}

TEST_F(Render, ATrimDuringPlaybackCrossfadesFromTheLastSample)
{
    queue(2400, 0.5f);
    render();
    // The queue now holds 1920 old samples and then 3000 new ones. Keeping the newest 1922 drops
    // every 0.5 sample, so only the crossfade can still carry the old level.
    queue(3000, 0.1f);
    const std::vector<float>& out = render();
    ASSERT_EQ(bridge_->trims.load(), 1u);
    // Lands on the newest (0.1) samples, blended from 0.5 over 240 samples.
    EXPECT_NEAR(out[0], 0.5f + (0.1f - 0.5f) / 240.0f, 1e-5f);
    EXPECT_NEAR(out[239], 0.1f, 1e-6f);
}

TEST_F(Render, TransitionFades)
{
    struct Step {
        bool fadeIn;
        float first; // expected first sample
        float midway; // sample 480 (10 ms)
        float settled; // after 40 ms
        std::int32_t requestAfter;
    };
    // The fade spans 960 samples, 20 ms. Fading in starts at 0.25 / 960, fading out at 0.25 * 959
    // / 960, and both stand at 0.125 after 480. The request returns to 0 once a fade-in has
    // finished but stays at 1 after a fade-out.
    for (const Step step :
        { Step { true, 0.25f / 960, 0.125f, 0.25f, 0 }, Step { false, 0.25f * 959 / 960, 0.125f, 0.0f, 1 } }) {
        SCOPED_TRACE(step.fadeIn ? "fade in" : "fade out");
        make(48000);
        queue(1442 * 4);
        // A fade-out needs playback under way; the fade-in is requested before the first callback
        // instead.
        if (!step.fadeIn)
            render();
        ov_bridge_transition(bridge_.get(), step.fadeIn);
        // Held by value, since the renders below overwrite the vector behind the reference.
        const std::vector<float> first = render();
        EXPECT_NEAR(first[0], step.first, 1e-6f);
        EXPECT_NEAR(first[479], step.midway, 1e-3f);
        render();
        queue(960);
        const std::vector<float>& settled = render();
        EXPECT_EQ(settled[479], step.settled);
        EXPECT_EQ(bridge_->transitionRequest.load(), step.requestAfter);
    }
}

TEST_F(Render, MuteSilencesEveryLaterCallbackAndCountsEveryFrame)
{
    queue(2400);
    render();
    const std::uint64_t before = bridge_->rendered.load();
    const std::uint32_t queuedBefore = ov_ring_count(bridge_->outputRing);
    ov_bridge_mute_output(bridge_.get());
    for (std::uint32_t frames : { 480u, 17u, 1024u }) {
        for (float x : render(frames))
            EXPECT_EQ(x, 0.0f);
    }
    EXPECT_EQ(bridge_->rendered.load(), before + 480 + 17 + 1024);
    // A muted callback leaves the queue alone although it still counts its frames, here 480 + 17 +
    // 1024 = 1521.
    EXPECT_EQ(ov_ring_count(bridge_->outputRing), queuedBefore);
}

TEST_F(Render, OnlyTheFirstTwoChannelsCarryTheSignal)
{
    make(48000, 4);
    queue(2400);
    render();
    for (std::uint32_t f = 0; f < 480; ++f) {
        EXPECT_NEAR(storage_[0][f], 0.25f, 1e-6f);
        EXPECT_EQ(storage_[1][f], storage_[0][f]);
        // Zero rather than the 7.0 from make shows that the extra channels are cleared, not
        // skipped.
        EXPECT_EQ(storage_[2][f], 0.0f);
        EXPECT_EQ(storage_[3][f], 0.0f);
    }
}

TEST_F(Render, OutputIsHeldWithinTheSafetyLimit)
{
    queue(2400, 3.0f);
    for (float x : render())
        EXPECT_EQ(x, 0.891f);
}

TEST_F(Render, DriftCorrectionSteersTowardTheTarget)
{
    queue(3000);
    render();
    // 3000 queued against a target of 1442: the goal is the +2000 ppm limit,
    // approached by 0.5 % per callback.
    EXPECT_EQ(bridge_->driftPpm.load(), 10);
    EXPECT_GT(bridge_->rateCorrection, 0.0);
}

TEST_F(Render, OddCallbackSizesAtEveryRateNeverStepFurtherThanTheGapRamp)
{
    // Five callbacks make 246 frames, so the 400 of a round ask for 19680. That exceeds the 50 ms
    // queued per round even at 192 kHz, 9600 samples, so playback runs dry at each rate.
    static constexpr std::array<std::uint32_t, 5> kCycle { 17, 31, 7, 127, 64 };
    for (const double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0 }) {
        SCOPED_TRACE(rate);
        make(rate);
        // The very first start has nothing to fade from; track from there.
        queue(std::uint32_t(rate * 0.05));
        render(17);
        float previous = bridge_->lastOutputSample;
        float largest = 0.0f;
        for (int round = 0; round < 3; ++round) {
            if (round > 0)
                queue(std::uint32_t(rate * 0.05));
            for (int i = 0; i < 400; ++i)
                for (float x : render(kCycle[std::size_t(i) % kCycle.size()])) {
                    // previous carries over from callback to callback and round to round, so a
                    // jump at a callback boundary is measured like one inside a callback.
                    largest = std::max(largest, std::fabs(x - previous));
                    previous = x;
                }
        }
        EXPECT_GE(underruns(), 1u);
        // The allowed step is that of a 3 ms ramp from 0.25 to zero: 0.25 / 24 = 0.0104 at 8 kHz
        // and 0.25 / 576 = 0.00043 at 192 kHz.
        EXPECT_LE(largest, 0.25 / std::max(rate * 0.003, 1.0) + 1e-5);
    }
}

TEST_F(Render, OneTenthPercentClockDriftForTwoMinutesNeedsNoUnderrunTrimOrDrop)
{
    for (const int direction : { -1, +1 }) {
        SCOPED_TRACE(direction);
        make(48000);
        double owed = 0;
        std::uint32_t largestQueue = 0;
        // The producer delivers whole blocks of 480 while owed keeps the fraction, so a 0.1 %
        // error adds or withholds one block per 1000 rounds. Over 12000 rounds that is 5760
        // samples, more than the 80 ms limit of 3840, so an uncorrected queue could not last.
        for (int round = 0; round < 12000; ++round) {
            owed += (1 + direction * 0.001) * 480;
            while (owed >= 480) {
                queue(480);
                owed -= 480;
            }
            largestQueue = std::max(largestQueue, ov_ring_count(bridge_->outputRing));
            render();
        }
        EXPECT_EQ(underruns(), 0u);
        EXPECT_EQ(bridge_->trims.load(), 0u);
        EXPECT_EQ(ov_ring_dropped(bridge_->outputRing), 0u);
        EXPECT_LT(largestQueue, 3840u); // 80 ms
        // The correction follows the producer's excess or shortfall.
        EXPECT_GT(direction * bridge_->driftPpm.load(), 0);
    }
}

TEST(BridgeObservation, CountsNearRailSamplesAndRailRunsAcrossCallbacks)
{
    ov_bridge bridge;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> first { 0.999f, -1.0f };
    const std::vector<float> second { 1.0f, 1.0f, nan, 1.0f, 0.5f, -0.98f };
    ov::bridge::observe_input(bridge, first.data(), 2);
    ov::bridge::observe_input(bridge, second.data(), std::uint32_t(second.size()));
    // The run of four railed samples spans both callbacks: two extend it
    // beyond two; NaN resets it.
    EXPECT_EQ(bridge.railRuns.load(), 2u);
    // Both signs count, and -0.98 is already near enough. Only the NaN and 0.5 of the eight
    // samples are left out.
    EXPECT_EQ(bridge.nearRail.load(), 6u);
    EXPECT_EQ(bridge.inputPeak.load(), 1.0f);
}

TEST(BridgeObservation, ReadingTheStatisticsResetsOnlyThePeak)
{
    ov_bridge bridge;
    // The record gets a capture ring but no output ring, and the output figures below must then
    // read as zero.
    bridge.captureRing = ov_ring_create(16);
    const float loud = -0.99f;
    ov::bridge::observe_input(bridge, &loud, 1);
    const ov_bridge_stats_record first = ov_bridge_stats(&bridge);
    const ov_bridge_stats_record second = ov_bridge_stats(&bridge);
    EXPECT_EQ(first.input_peak, 0.99f);
    EXPECT_EQ(second.input_peak, 0.0f);
    EXPECT_EQ(second.input_near_rail, 1u);
    EXPECT_EQ(second.output_queued, 0u);
    EXPECT_EQ(second.output_dropped, 0u);
    ov_ring_destroy(bridge.captureRing);
}

} // namespace
