/*
 * Sends frames through a real producer to a simulated driver and compares what the driver received
 * with what was offered. An offer only queues a frame; the producer's own queue carries it to the
 * driver, so tests wait on the accepted count before reading the received samples. Opening,
 * closing and reopening sessions also involve that shared queue, and a test that checks closes
 * must flush it first. The remaining tests cover the fades, refusals, a handshake that hangs, and
 * a device that goes away.
 */
#include "OwnedInputProducer.h"

#include "PrivateMicrophoneDelivery.h"
#include "PrivateMicrophoneFixture.h"
#include "NumberFormat.h"
#include "SerialQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace ov {
namespace {

// Waits for a condition that another thread makes true; generous, so that a
// slow sanitizer run never flakes, and it returns as soon as it holds.
template <typename Condition>
bool eventually(Condition condition, double seconds = 20.0)
{
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so one that already holds succeeds whatever the
    // time limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Everything posted to the producer queue so far has run.
void flushProducerQueue() { OwnedInputProducer::ipc().sync([] {}); }

class OwnedInputProducerTest : public PrivateMicrophoneFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the fixture is ready before its device is copied into the
        // description that the tests open.
        PrivateMicrophoneFixture::SetUp();
        microphone_.id = device_;
        microphone_.uid = SimulatedPrivateMicrophone::deviceUID;
    }
    // Producers released by the test close their sessions on the shared
    // producer queue; let that finish before the next test's driver exists.
    void TearDown() override
    {
        flushProducerQueue();
        PrivateMicrophoneFixture::TearDown();
    }

    // Offers a frame, waiting for room when the 12-slot queue is full (the
    // engine offers every 10 ms; the test offers as fast as the drain goes).
    void offerPaced(OwnedInputProducer& producer, std::span<const float> frame)
    {
        // Frames are 480 samples long, so a total below 12 x 480 = 5760 means that at least one
        // slot is free. The test thread alone offers, so the room seen here cannot be taken before
        // the offer below.
        ASSERT_TRUE(eventually([&] { return producer.stats().queued_samples < 12 * 480; }));
        ASSERT_TRUE(producer.offer(frame));
    }
    // Accepted means taken by the driver and not merely queued. Tests call this before they read
    // the received samples, which could otherwise still be incomplete.
    void waitForAccepted(OwnedInputProducer& producer, std::uint64_t samples)
    {
        ASSERT_TRUE(eventually([&] { return producer.stats().accepted_samples >= samples; }))
            << producer.stats().accepted_samples;
    }

    AudioDevice microphone_;
    // With an input of 1.0 each received sample equals the gain applied to it, so the fade tests
    // can read the ramp directly.
    std::vector<float> ones_ = std::vector<float>(480, 1.0f);
};

TEST_F(OwnedInputProducerTest, DeliversTenSecondsOfExactSamples)
{
    auto producer = OwnedInputProducer::open(microphone_, false);
    std::vector<float> sent;
    sent.reserve(480000);
    std::vector<float> frame(480);
    for (int f = 0; f < 1000; ++f) { // 1000 x 10 ms
        for (int i = 0; i < 480; ++i) {
            // Time runs on across frames: frame 1 starts at 480 / 48000 = 0.01 s. The signal
            // therefore has no jump at frame edges, and a swapped or repeated frame would not
            // match.
            const double t = double(f * 480 + i) / 48000.0;
            frame[i] = float(0.5 * std::sin(2 * M_PI * 440 * t) + 0.1 * std::sin(2 * M_PI * 97 * t));
        }
        offerPaced(*producer, frame);
        sent.insert(sent.end(), frame.begin(), frame.end());
    }
    waitForAccepted(*producer, 480000);
    const auto received = driver_->receivedSamples();
    ASSERT_EQ(received.size(), sent.size());
    // Exact equality is possible because the producer was opened without a fade-in, so nothing
    // scales the samples.
    EXPECT_TRUE(received == sent); // bit for bit, not just close
    const auto counters = driver_->counters();
    // Each frame takes one sequence number, so 1000 frames without gaps end at 1000.
    EXPECT_EQ(counters.lastSequence, 1000u);
    EXPECT_EQ(counters.sequenceGaps, 0u);
    EXPECT_TRUE(counters.refusals.empty());
    EXPECT_EQ(producer->stats().status, 0);
    EXPECT_EQ(producer->stats().offered_samples, 480000u);
}

// The gain of sample n is (n + 1) / 960 until it reaches 1: sample 0 gets 1/960, sample 479 gets
// 480/960 = 0.5 and sample 959 gets exactly 1. The third frame shows that the gain stays there.
TEST_F(OwnedInputProducerTest, FadeInRisesOverTwoFrames)
{
    auto producer = OwnedInputProducer::open(microphone_, true);
    for (int i = 0; i < 3; ++i)
        offerPaced(*producer, ones_);
    waitForAccepted(*producer, 3 * 480);
    const auto got = driver_->receivedSamples();
    EXPECT_FLOAT_EQ(got[0], 1.0f / 960);
    EXPECT_NEAR(got[479], 0.5f, 1e-4f);
    EXPECT_LT(got[958], 1.0f);
    EXPECT_EQ(got[959], 1.0f);
    EXPECT_TRUE(std::all_of(got.begin() + 960, got.end(), [](float v) { return v == 1.0f; }));
}

// The fade starts with the next offered frame, so the one already offered keeps full level. From
// there sample k gets (959 - k) / 960: 959/960 first, 1/960 at k = 958, and exactly 0 at k = 959.
TEST_F(OwnedInputProducerTest, WithoutFadeInTheFirstFrameIsUnchangedAndFadeOutEndsInSilence)
{
    auto producer = OwnedInputProducer::open(microphone_, false);
    offerPaced(*producer, ones_);
    producer->fadeOut();
    // Two of these frames carry the ramp and two come after it. The later ones are still accepted
    // and delivered, as silence.
    for (int i = 0; i < 4; ++i)
        offerPaced(*producer, ones_);
    waitForAccepted(*producer, 5 * 480);
    const auto got = driver_->receivedSamples();
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 480, [](float v) { return v == 1.0f; }));
    EXPECT_NEAR(got[480], 959.0f / 960, 1e-5f);
    EXPECT_GT(got[480 + 958], 0.0f);
    EXPECT_EQ(got[480 + 959], 0.0f);
    EXPECT_TRUE(std::all_of(got.begin() + 480 + 960, got.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(ones_, std::vector<float>(480, 1.0f)); // the caller's frame is untouched
}

// The length check must come before anything is counted or scaled. If the half frame had used up
// part of the fade-in, the next frame would begin at 241/960 and not at 1/960.
TEST_F(OwnedInputProducerTest, WrongLengthIsRefusedWithoutEffect)
{
    auto producer = OwnedInputProducer::open(microphone_, true);
    const std::vector<float> half(240, 0.5f);
    EXPECT_FALSE(producer->offer(half));
    EXPECT_EQ(producer->stats().offered_samples, 0u);
    offerPaced(*producer, ones_);
    waitForAccepted(*producer, 480);
    EXPECT_FLOAT_EQ(driver_->receivedSamples()[0], 1.0f / 960); // the ramp did not move
}

// The refusal takes effect in the caller's thread as soon as stop returns, while the session is
// closed on the producer queue, hence the flush before counting. Releasing the producer afterwards
// must not close a second time.
TEST_F(OwnedInputProducerTest, StopRefusesAtOnceAndClosesOnce)
{
    auto producer = OwnedInputProducer::open(microphone_, false);
    producer->stop();
    EXPECT_FALSE(producer->offer(ones_));
    flushProducerQueue();
    EXPECT_EQ(driver_->counters().closes, 1);
    producer.reset();
    flushProducerQueue();
    EXPECT_EQ(driver_->counters().closes, 1);
    EXPECT_TRUE(driver_->counters().refusals.empty());
}

// Dropping the last reference has to close the session by itself, because an owner may never call
// stop.
TEST_F(OwnedInputProducerTest, ReleaseWithoutStopStillCloses)
{
    auto producer = OwnedInputProducer::open(microphone_, false);
    producer.reset();
    flushProducerQueue();
    EXPECT_EQ(driver_->counters().closes, 1);
    EXPECT_FALSE(driver_->counters().sessionOpen);
}

TEST_F(OwnedInputProducerTest, HealthyDetailsReportNoFailure)
{
    auto producer = OwnedInputProducer::open(microphone_, false);
    offerPaced(*producer, ones_);
    waitForAccepted(*producer, 480);
    const EventFields details = producer->failureDetails();
    // The twelve fields are the six counters and four times checked below, which read zero without
    // a failure, plus two measured times.
    EXPECT_EQ(details.size(), 12u);
    for (const char* key :
         {"failureKind", "failureSequence", "queueFullCount", "setterFailures", "setterStatus", "failureBadSamples"})
        EXPECT_EQ(details.at(key), "0") << key;
    for (const char* key : {"failurePacketPeak", "failureSetterMS", "lastSuccessToSetterMS", "inFlightSetterMS"})
        EXPECT_EQ(details.at(key), "0.0") << key;
    // Starts negative so that a failed parse cannot satisfy the check that the time is above zero.
    double maxSetter = -1;
    EXPECT_TRUE(parseDouble(details.at("maxSetterMS"), maxSetter));
    EXPECT_GT(maxSetter, 0.0);
    // Reuses the variable as a place to parse into; the size of the gap is not checked.
    EXPECT_TRUE(parseDouble(details.at("maxDrainGapMS"), maxSetter));
}

TEST_F(OwnedInputProducerTest, FailedOpenNamesTheStatus)
{
    driver_->setReady(false);
    try {
        OwnedInputProducer::open(microphone_, false);
        FAIL() << "opened a device that is not ready";
    } catch (const RouteError& error) {
        EXPECT_EQ(error.message(), "Orvane Mic could not open its private input (Core Audio 1852797029). "
                                   "BlackHole has not been changed.");
    }
}

TEST_F(OwnedInputProducerTest, HangingHandshakeIsBoundedAndClosedWhenItFinishes)
{
    driver_->hang(SimulatedPrivateMicrophone::challengeSelector);
    // EXPECT_THROW checks just the type, so the inner handler looks at the message and then throws
    // the same error on.
    EXPECT_THROW(
        {
            try {
                OwnedInputProducer::open(microphone_, false, 0.05);
            } catch (const RouteError& error) {
                EXPECT_NE(error.message().find("(Core Audio 1937010544)"), std::string::npos);
                throw;
            }
        },
        RouteError);
    // By now open has given up, but its handshake is still held in the driver. Waiting for that
    // call before releasing it fixes the order, and the flush then lets the late handshake and its
    // close finish before the counters are read.
    ASSERT_TRUE(driver_->waitForHungCall(20.0));
    driver_->releaseHang();
    flushProducerQueue();
    const auto counters = driver_->counters();
    EXPECT_EQ(counters.opens, 1);  // the late handshake did complete...
    EXPECT_EQ(counters.closes, 1); // ...and its session was closed at once
    EXPECT_EQ(counters.framesAccepted, 0u);
    EXPECT_FALSE(counters.sessionOpen);
}

TEST_F(OwnedInputProducerTest, ReopenCompletesOnTheProducerQueueWithAFadingProducer)
{
    std::promise<OwnedInputProducer::Result> answer;
    // Written before the promise is set and read after the future is ready, so the promise orders
    // the two threads and no lock is needed.
    bool onProducerQueue = false;
    OwnedInputProducer::reopen(microphone_, [&](OwnedInputProducer::Result result) {
        onProducerQueue = OwnedInputProducer::ipc().isCurrent();
        answer.set_value(std::move(result));
    });
    auto answered = answer.get_future();
    // Bounded, so a completion that never comes fails the test and does not hang it.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto result = answered.get();
    EXPECT_TRUE(onProducerQueue);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<PrivateInputFeeding>>(result));
    auto producer = std::get<std::shared_ptr<PrivateInputFeeding>>(result);
    ASSERT_TRUE(producer->offer(ones_));
    ASSERT_TRUE(eventually([&] { return producer->stats().accepted_samples == 480; }));
    // A reopened producer fades in without being asked to: its first sample has the gain 1/960.
    EXPECT_FLOAT_EQ(driver_->receivedSamples()[0], 1.0f / 960);
    producer->stop();

    driver_->vanish();
    std::promise<OwnedInputProducer::Result> failure;
    OwnedInputProducer::reopen(microphone_, [&](OwnedInputProducer::Result r) { failure.set_value(std::move(r)); });
    auto failing = failure.get_future();
    ASSERT_EQ(failing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto failed = failing.get();
    // Failure comes back as a value in the result, not as an exception, because the completion
    // runs on another queue where the caller could not catch it.
    ASSERT_TRUE(std::holds_alternative<RouteError>(failed));
    EXPECT_NE(std::get<RouteError>(failed).message().find("1852797029"), std::string::npos);
}

} // namespace
} // namespace ov
