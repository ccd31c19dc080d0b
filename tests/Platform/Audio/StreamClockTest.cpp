#include "StreamClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace ov {
namespace {

// A device whose clock runs `ppm` off, called back every `frames` frames;
// the server's estimate of each callback's first frame jitters by
// `jitterSeconds` (uniform) and, every `outlierEvery` callbacks, comes
// `outlierSeconds` late.
struct Device {
    double ppm = 0;
    std::uint32_t frames = 480;
    double jitterSeconds = 0;
    int outlierEvery = 0;
    double outlierSeconds = 0;
};

struct Outcome {
    double worstError = 0; // after the first 2 s
    double lastError = 0;
    double worstStepFrames = 0; // beyond the frames at the loop's own rate, once settled
    double rateErrorPpm = 0; // of the loop's rate at the end
    bool monotonic = true;
};

Outcome run(const Device& device, double seconds, double start = 1000.0)
{
    constexpr double nominal = 48000;
    const double trueRate = nominal * (1 + device.ppm * 1e-6);
    StreamClock clock(nominal);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-device.jitterSeconds, device.jitterSeconds);
    Outcome result;
    double previous = 0;
    double previousLength = 0;
    std::uint64_t frame = 0;
    for (int callback = 0; double(frame) / trueRate < seconds; ++callback) {
        const double truth = start + double(frame) / trueRate;
        double estimate = truth + jitter(random);
        if (device.outlierEvery > 0 && callback % device.outlierEvery == device.outlierEvery - 1)
            estimate += device.outlierSeconds;
        const double period = clock.secondsPerFrame();
        const AudioTimeStamp stamp = clock.next(device.frames, estimate);
        const double error = stamp.hostSeconds - truth;
        if (callback > 0) {
            const double step = stamp.hostSeconds - previous;
            result.monotonic = result.monotonic && step > 0;
            if (truth - start > 1.1) // once settled
                result.worstStepFrames = std::max(result.worstStepFrames, std::abs(step - previousLength) * nominal);
        }
        previousLength = device.frames * period;
        if (truth - start > 2.0)
            result.worstError = std::max(result.worstError, std::abs(error));
        result.lastError = error;
        previous = stamp.hostSeconds;
        frame += device.frames;
    }
    result.rateErrorPpm = (clock.secondsPerFrame() * trueRate - 1) * 1e6;
    return result;
}

// Counting frames at the nominal rate would be 20 ms off after 20 s at
// 0.1 %; the loop keeps every clock within 2 ms of the host's, whatever
// the drift, the callback size and the estimates' jitter.
TEST(StreamClock, FollowsTheDevicesRealRate)
{
    struct Case {
        const char* name;
        Device device;
        double seconds;
    };
    const Case cases[] = {
        { "exact", { 0, 480, 0 }, 20 },
        { "0.1 % fast", { 1000, 480, 0 }, 20 },
        { "0.1 % slow", { -1000, 480, 0 }, 20 },
        { "0.1 % fast, 3 ms of jitter", { 1000, 480, 0.003 }, 20 },
        { "0.1 % slow, late estimates of 20 ms", { -1000, 480, 0.001, 37, 0.02 }, 20 },
        { "100 ppm for an hour", { 100, 480, 0.002 }, 3600 },
        { "0.1 % fast, 64-frame callbacks", { 1000, 64, 0.001 }, 20 },
        { "0.1 % slow, 2048-frame callbacks", { -1000, 2048, 0.001 }, 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = run(c.device, c.seconds);
        EXPECT_TRUE(result.monotonic);
        EXPECT_LT(result.worstError, 0.002);
        EXPECT_LT(std::abs(result.lastError), 0.0005);
        // No stamp leaves its predecessor's frames at the loop's rate by
        // more than half a frame, and that rate has learnt the drift (what
        // is left is the jitter's noise, which the stamps do not show).
        EXPECT_LE(result.worstStepFrames, 0.5 + 1e-6);
        EXPECT_LT(std::abs(result.rateErrorPpm), 300.0);
    }
}

TEST(StreamClock, AnchorsOnTheFirstEstimateAndCountsSampleTime)
{
    StreamClock clock(48000);
    EXPECT_TRUE(clock.needsAnchor());
    const AudioTimeStamp first = clock.next(480, 100.0);
    EXPECT_TRUE(first.hostTimeValid);
    EXPECT_DOUBLE_EQ(first.hostSeconds, 100.0);
    EXPECT_EQ(first.sampleTime, 0.0);
    EXPECT_FALSE(clock.needsAnchor());
    EXPECT_NEAR(clock.next(480, 100.01).hostSeconds, 100.01, 1e-9);
    // No estimate: the clock runs on at its period.
    EXPECT_NEAR(clock.next(17, std::nan("")).hostSeconds, 100.02, 1e-9);
    clock.skip(463); // a hole in the recording
    const AudioTimeStamp afterHole = clock.next(480, 0.0);
    EXPECT_NEAR(afterHole.hostSeconds, 100.03, 1e-9);
    EXPECT_EQ(afterHole.sampleTime, 1440.0);

    StreamClock unanchored(48000);
    EXPECT_FALSE(unanchored.next(480, std::nan("")).hostTimeValid);
}

// A discontinuity the server reports anchors again at once, estimates more
// than 50 ms away for half a second too, a shorter burst of them never;
// sample time restarts only with a new start.
TEST(StreamClock, AnchorsAgainOnADiscontinuityOrAJump)
{
    StreamClock clock(44100);
    clock.next(441, 5.0);
    clock.next(441, 5.01);
    clock.markDiscontinuity();
    const AudioTimeStamp resumed = clock.next(441, 9.5);
    EXPECT_DOUBLE_EQ(resumed.hostSeconds, 9.5);
    EXPECT_EQ(resumed.sampleTime, 882.0);
    EXPECT_NEAR(clock.next(441, 9.51).hostSeconds, 9.51, 1e-9);

    // 0.1 s of estimates 0.1 s late: ignored.
    double expected = 9.52;
    for (int i = 0; i < 10; ++i, expected += 0.01)
        EXPECT_NEAR(clock.next(441, expected + 0.1).hostSeconds, expected, 1e-9);
    // Two seconds ahead for half a second: the stream jumped.
    double jumped = 0;
    for (int i = 0; i < 51; ++i, expected += 0.01)
        jumped = clock.next(441, expected + 2.0).hostSeconds;
    EXPECT_DOUBLE_EQ(jumped, expected - 0.01 + 2.0);

    clock.restart();
    const AudioTimeStamp started = clock.next(441, 20.0);
    EXPECT_DOUBLE_EQ(started.hostSeconds, 20.0);
    EXPECT_EQ(started.sampleTime, 0.0);
}

// In the first second a start that anchored on a poor estimate settles
// quickly, and even tiny callbacks never make time run backwards.
TEST(StreamClock, SettlesAnEarlyOffsetWithoutRunningBackwards)
{
    StreamClock clock(48000);
    clock.next(16, 100.0 + 0.04); // 40 ms late, just within the jump limit
    double previous = 100.04;
    double last = 0;
    for (std::uint64_t frame = 16; frame < 48000; frame += 16) {
        const double truth = 100.0 + double(frame) / 48000;
        last = clock.next(16, truth).hostSeconds;
        ASSERT_GT(last, previous) << frame;
        previous = last;
        if (frame > 24000) {
            EXPECT_NEAR(last, truth, 0.0005) << frame;
        }
    }
}

} // namespace
} // namespace ov
