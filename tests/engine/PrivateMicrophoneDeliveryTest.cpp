/*
 * Drives the delivery supervisor with a fake producer, a manual clock and stored callbacks, so
 * each fault, wait and recovery happens at a time the test picks. Offered frames go through the
 * supervisor to the current producer; a refused offer, or a bad status or stall found by a poll,
 * makes it stop that producer, record a fault event and schedule a reopen. The test then answers
 * the reopen with an error or a new producer, and recovery is declared only once a poll sees
 * accepted samples. The last part is separate: a table that checks which label a selected input
 * gets.
 */
#include "PrivateMicrophoneDelivery.h"
#include "ProcessedInputIdentity.h"
#include "RecordingEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace ov {
namespace {

// A producer whose counters the test sets by hand.
class FakeFeeding final : public PrivateInputFeeding {
public:
    bool accepts = true;
    ov_owned_stats_record statistics{};
    // Starts as a producer without a failure would report; tests overwrite the kind before they
    // provoke a refusal.
    EventFields details{{"failureKind", "0"}};
    int offers = 0;
    int stops = 0;

    bool offer(std::span<const float> frame) override
    {
        // Counts refused calls too, while the offered total below grows just for frames that are
        // taken.
        ++offers;
        if (!accepts || frame.size() != 480)
            return false;
        statistics.offered_samples += 480;
        return true;
    }
    // Counted and not just flagged, so tests can tell one stop from two.
    void stop() override { ++stops; }
    EventFields failureDetails() const override { return details; }
    ov_owned_stats_record stats() const override { return statistics; }
    void fadeOut() override {}
    // The driver takes everything offered so far.
    void acceptAll() { statistics.accepted_samples = statistics.offered_samples; }
};

using testing::RecordedEvent;
using testing::RecordingEvents;

// Copies the matching records in the order they were written, so the result stays valid while more
// events arrive.
std::vector<RecordedEvent> named(const RecordingEvents& events, const std::string& event)
{
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& r : events.records())
        if (r.event == event)
            out.push_back(r);
    return out;
}

// Manual clock and timer: scheduled work runs only when the test advances
// time; posted work runs at once (the test is the engine queue).
class DeliveryTest : public ::testing::Test {
protected:
    DeliveryTest()
    {
        device_.id = 77;
        device_.uid = "com.orvane.microphone.input.v1";
        first_ = std::make_shared<FakeFeeding>();
        PrivateMicrophoneDelivery::Environment environment;
        // Running posted work inline means that its effects can be checked as soon as the call
        // returns.
        environment.post = [](PrivateMicrophoneDelivery::Work work) { work(); };
        // The delay is kept for checking the back-off, and the work is filed under its absolute
        // due time on the manual clock.
        environment.schedule = [this](double delay, PrivateMicrophoneDelivery::Work work) {
            delays_.push_back(delay);
            timers_.emplace(now_ + delay, std::move(work));
        };
        environment.clock = [this] { return now_; };
        // The completion is stored and not called, so a reopen stays pending until the test
        // answers it. That is what lets tests stop or release the supervisor in between.
        environment.reopen = [this](const AudioDevice& device, PrivateMicrophoneDelivery::ReopenCompletion done) {
            EXPECT_EQ(device.uid, device_.uid);
            reopenTimes_.push_back(now_);
            pendingReopens_.push_back(std::move(done));
        };
        environment.events = &events_;
        // Built last, when the environment is complete. The supervisor holds a pointer to events_,
        // which is declared before delivery_ and so is destroyed after it.
        delivery_ = std::make_shared<PrivateMicrophoneDelivery>(device_, first_, environment);
    }

    void advance(double seconds)
    {
        const double end = now_ + seconds;
        // Timers run in order of due time. Work that schedules more work within the same span is
        // picked up too, because the map is looked at again on each turn.
        while (!timers_.empty() && timers_.begin()->first <= end) {
            // Taken out of the map before it runs, since the work may add timers of its own.
            auto node = timers_.extract(timers_.begin());
            // The clock shows the due time while the work runs, not the end of the span, so a new
            // delay counts from the right moment.
            now_ = node.key();
            node.mapped()();
        }
        now_ = end;
    }
    void offer(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            delivery_->offer(frame_);
    }
    // Completes the oldest pending reopen.
    void failReopen()
    {
        ASSERT_FALSE(pendingReopens_.empty());
        auto done = std::move(pendingReopens_.front());
        // Removed before the call, so the list is already up to date if the completion leads to
        // another reopen.
        pendingReopens_.erase(pendingReopens_.begin());
        done(RouteError("Orvane Mic could not open its private input (Core Audio 1852797029). "
                        "BlackHole has not been changed."));
    }
    std::shared_ptr<FakeFeeding> succeedReopen()
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this helper must
        // return the producer.
        EXPECT_FALSE(pendingReopens_.empty());
        auto producer = std::make_shared<FakeFeeding>();
        auto done = std::move(pendingReopens_.front());
        pendingReopens_.erase(pendingReopens_.begin());
        done(std::shared_ptr<PrivateInputFeeding>(producer));
        return producer;
    }
    // Delivers and polls until the producer's samples count.
    void deliverAndPoll(FakeFeeding& producer, int frames = 1)
    {
        offer(frames);
        // The order matters: the poll notices progress by reading the accepted count, so that
        // count has to rise first.
        producer.acceptAll();
        delivery_->poll();
    }
    void breakWithQueueFull(FakeFeeding& producer)
    {
        // Sets up the refusal together with the counters that explain it, then offers one frame.
        // That offer is what triggers the fault, and its 480 samples are lost.
        producer.accepts = false;
        producer.details["failureKind"] = "1";
        producer.statistics.status = OV_OWNED_STATUS_NO_ROOM;
        offer();
    }

    AudioDevice device_;
    // Starts away from zero, so a time that was never set cannot pass for the current one.
    double now_ = 100.0;
    // A multimap, so two timers due at the same moment are both kept.
    std::multimap<double, PrivateMicrophoneDelivery::Work> timers_;
    std::vector<double> delays_;
    std::vector<double> reopenTimes_;
    std::vector<PrivateMicrophoneDelivery::ReopenCompletion> pendingReopens_;
    RecordingEvents events_;
    std::shared_ptr<FakeFeeding> first_;
    std::shared_ptr<PrivateMicrophoneDelivery> delivery_;
    std::vector<float> frame_ = std::vector<float>(480, 0.1f);
};

TEST_F(DeliveryTest, QueueFullFaultsOnceAndReopensAfterAQuarterSecond)
{
    deliverAndPoll(*first_, 3);
    EXPECT_TRUE(delivery_->isDelivering());
    // Two frames that the producer took but the driver did not. They are lost when the producer is
    // stopped, so they count as dropped.
    first_->statistics.queued_samples = 960;
    breakWithQueueFull(*first_);

    const auto faults = named(events_, "PRIVATE_DELIVERY_FAULT");
    ASSERT_EQ(faults.size(), 1u);
    const EventFields& f = faults[0].fields;
    EXPECT_EQ(f.at("reason"), "Private sender queue filled while waiting for IPC; reconnecting delivery.");
    EXPECT_EQ(f.at("failureKind"), "1");
    EXPECT_EQ(f.at("source"), "PrivateMicrophoneDelivery");
    EXPECT_EQ(f.at("outputUID"), "com.orvane.microphone.input.v1");
    EXPECT_EQ(f.at("acceptedSamples"), "1440");
    EXPECT_EQ(f.at("queuedFrames"), "960");
    EXPECT_EQ(first_->stops, 1);
    EXPECT_EQ(delivery_->producer(), nullptr);
    // The three accepted frames, 3 x 480, are carried over, because the next producer starts
    // counting from zero.
    EXPECT_EQ(delivery_->acceptedBefore(), 1440u);
    EXPECT_EQ(delivery_->droppedFrames(), 480u + 960u); // the refused frame and the queued ones
    EXPECT_EQ(*delivery_->issue(), std::string(PrivateMicrophoneDelivery::interruptionMessage) +
                                       "Private sender queue filled while waiting for IPC; reconnecting delivery.");
    EXPECT_FALSE(delivery_->isDelivering());

    // One millisecond short of the wait must do nothing; the next step reaches it.
    advance(0.249);
    EXPECT_TRUE(reopenTimes_.empty());
    advance(0.001);
    ASSERT_EQ(reopenTimes_.size(), 1u);
}

// A sender error puts its status into the reason, while kind 0 with status 0 falls back to a
// general sentence.
TEST_F(DeliveryTest, RefusalReasonFollowsTheProducersCounters)
{
    struct Case {
        const char* kind;
        std::int32_t status;
        const char* reason;
    };
    for (const Case& c : {Case{"2", -50, "Private sender error -50."},
                          Case{"0", 0, "Private sender queue could not accept a frame."}}) {
        auto producer = std::make_shared<FakeFeeding>();
        producer->accepts = false;
        producer->details["failureKind"] = c.kind;
        producer->statistics.status = c.status;
        RecordingEvents events;
        PrivateMicrophoneDelivery::Environment environment;
        // Drops the scheduled work, so the retry never runs and no reopen callback has to be set
        // here.
        environment.schedule = [](double, PrivateMicrophoneDelivery::Work) {};
        environment.clock = [] { return 0.0; };
        environment.events = &events;
        auto delivery = std::make_shared<PrivateMicrophoneDelivery>(device_, producer, environment);
        delivery->offer(frame_);
        ASSERT_EQ(named(events, "PRIVATE_DELIVERY_FAULT").size(), 1u);
        EXPECT_EQ(named(events, "PRIVATE_DELIVERY_FAULT")[0].fields.at("reason"), c.reason);
    }
}

TEST_F(DeliveryTest, FailedReopensBackOffAndCountAttempts)
{
    breakWithQueueFull(*first_);
    // The wait doubles after each failure from 0.25 up to 8 seconds and then stays there.
    const std::vector<double> expected = {0.25, 0.5, 1, 2, 4, 8, 8, 8};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Checks both sides of each wait: no new attempt 1 ms early, exactly one when it is due.
        // The next wait counts from the failure reported at the end of this turn.
        advance(expected[i] - 0.001);
        EXPECT_EQ(reopenTimes_.size(), i);
        advance(0.001);
        ASSERT_EQ(reopenTimes_.size(), i + 1);
        failReopen();
    }
    const auto failures = named(events_, "PRIVATE_REOPEN_FAILED");
    ASSERT_EQ(failures.size(), 8u);
    for (std::size_t i = 0; i < failures.size(); ++i) {
        EXPECT_EQ(failures[i].fields.at("attempt"), std::to_string(i + 1));
        EXPECT_EQ(failures[i].fields.at("source"), "PrivateMicrophoneDelivery");
        EXPECT_EQ(failures[i].fields.at("outputUID"), device_.uid);
    }
    EXPECT_EQ(failures[0].fields.at("reason"),
              "Orvane Mic could not open its private input (Core Audio 1852797029). BlackHole has not been changed.");
    // The message shown to the user follows the latest failure and no longer names the full queue
    // that began the interruption.
    EXPECT_EQ(*delivery_->issue(), std::string(PrivateMicrophoneDelivery::interruptionMessage) +
                                       failures[0].fields.at("reason"));
}

TEST_F(DeliveryTest, AttemptsAreCappedAtSixteen)
{
    breakWithQueueFull(*first_);
    for (int attempt = 1; attempt <= 20; ++attempt) {
        // Ten seconds is longer than the longest wait of 8, so each turn brings one attempt, which
        // is then failed.
        advance(10);
        failReopen();
    }
    // Twenty failures still read 16, so the count, and any delay worked out from it, stays bounded
    // during a long outage.
    EXPECT_EQ(delivery_->failures(), 16);
    EXPECT_EQ(named(events_, "PRIVATE_REOPEN_FAILED").back().fields.at("attempt"), "16");
    EXPECT_EQ(delays_.back(), 8.0);
}

TEST_F(DeliveryTest, RecoveryNeedsAcceptedSamplesAndStableDeliveryResetsBackOff)
{
    breakWithQueueFull(*first_);
    advance(0.25);
    auto second = succeedReopen();
    offer(2); // two frames go to the new producer, not yet accepted
    delivery_->poll();
    // A successful reopen is not yet a recovery; the driver has to take samples from the new
    // producer first.
    EXPECT_TRUE(delivery_->recovering());
    EXPECT_TRUE(named(events_, "PRIVATE_DELIVERY_RECOVERED").empty());

    second->acceptAll();
    delivery_->poll();
    const auto recovered = named(events_, "PRIVATE_DELIVERY_RECOVERED");
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].fields.at("recoveries"), "1");
    // Just the one refused frame. Nothing was queued at the fault, and the two later frames went
    // to the new producer.
    EXPECT_EQ(recovered[0].fields.at("unavailableFrameEstimate"), "480");
    EXPECT_EQ(recovered[0].fields.at("outputUID"), device_.uid);
    EXPECT_FALSE(delivery_->issue().has_value());
    EXPECT_EQ(delivery_->recoveries(), 1u);
    EXPECT_TRUE(delivery_->isDelivering());

    // Breaking again within 5 s keeps the count: the next wait is 0.5 s.
    advance(1);
    breakWithQueueFull(*second);
    // The first failure is still remembered after the recovery, so a link that keeps breaking
    // waits longer each time.
    EXPECT_EQ(delays_.back(), 0.5);
    advance(0.5);
    auto third = succeedReopen();
    deliverAndPoll(*third);
    EXPECT_EQ(delivery_->recoveries(), 2u);

    // Five stable seconds clear it: back to 0.25 s.
    for (int i = 0; i < 26; ++i) {
        advance(0.2);
        deliverAndPoll(*third);
    }
    EXPECT_EQ(delivery_->failures(), 0);
    breakWithQueueFull(*third);
    EXPECT_EQ(delays_.back(), 0.25);
}

TEST_F(DeliveryTest, StallIsDetectedOnlyAfterAnOffer)
{
    // Longer than the two-second stall limit, so silence from the engine must not be taken for a
    // stuck driver.
    advance(5);
    delivery_->poll(); // never offered: no stall
    EXPECT_TRUE(events_.records().empty());

    deliverAndPoll(*first_);
    offer(); // offered, but the driver stops taking samples
    // Exactly two seconds is still allowed; the fault comes only beyond that, at 2.01.
    advance(2.0);
    delivery_->poll();
    EXPECT_TRUE(events_.records().empty());
    advance(0.01);
    delivery_->poll();
    ASSERT_EQ(named(events_, "PRIVATE_DELIVERY_FAULT").size(), 1u);
    EXPECT_EQ(events_.records()[0].fields.at("reason"),
              "Private sender made no accepted-sample progress for two seconds.");
}

TEST_F(DeliveryTest, SessionErrorSeenByPollFaults)
{
    deliverAndPoll(*first_);
    first_->statistics.status = kOVStatusBadDevice;
    // The ticket is withheld as soon as the status is bad, before a poll has turned it into a
    // fault.
    EXPECT_FALSE(delivery_->ticketForLastOffer().has_value());
    delivery_->poll();
    ASSERT_EQ(named(events_, "PRIVATE_DELIVERY_FAULT").size(), 1u);
    EXPECT_EQ(events_.records()[0].fields.at("reason"), "Private sender error 560227702.");
}

TEST_F(DeliveryTest, FramesDuringRecoveryAreCountedAsDropped)
{
    breakWithQueueFull(*first_);
    offer(5);
    // The refused frame plus five offered while there was no producer: 6 x 480 = 2880 samples.
    EXPECT_EQ(delivery_->droppedFrames(), 480u * 6);
    advance(0.25);
    auto second = succeedReopen();
    deliverAndPoll(*second);
    EXPECT_EQ(named(events_, "PRIVATE_DELIVERY_RECOVERED")[0].fields.at("unavailableFrameEstimate"), "2880");
    // The first producer never had a sample accepted, so the total comes from the second one
    // alone.
    EXPECT_EQ(delivery_->totalAcceptedSamples(), 480u);
}

TEST_F(DeliveryTest, StopDuringAPendingReopenStopsTheLateProducer)
{
    breakWithQueueFull(*first_);
    advance(0.25);
    ASSERT_EQ(pendingReopens_.size(), 1u);
    // Stopping raises the generation, so an answer to a reopen asked for earlier can be told from
    // a current one. The late producer is then stopped and not adopted, and no event is written
    // for it.
    const int generation = delivery_->generation();
    delivery_->stop();
    const std::size_t recordsBefore = events_.records().size();
    auto late = succeedReopen();
    EXPECT_EQ(late->stops, 1);
    EXPECT_EQ(delivery_->producer(), nullptr);
    EXPECT_EQ(delivery_->generation(), generation + 1);
    EXPECT_EQ(events_.records().size(), recordsBefore);
    EXPECT_FALSE(delivery_->active());
    // A stopped supervisor takes nothing more and schedules nothing.
    offer();
    // Well past the longest wait of 8 seconds, so a leftover retry would have shown up.
    advance(60);
    EXPECT_TRUE(pendingReopens_.empty());
}

TEST_F(DeliveryTest, ReopenArrivingAfterReleaseIsStopped)
{
    breakWithQueueFull(*first_);
    advance(0.25);
    // The stored completion outlives the supervisor. It must not keep it alive or use it, yet it
    // still has to stop the producer it is given, which would otherwise stay open with no owner.
    delivery_.reset();
    auto late = succeedReopen();
    EXPECT_EQ(late->stops, 1);
}

TEST_F(DeliveryTest, TicketNamesGenerationAndOfferedCount)
{
    EXPECT_FALSE(delivery_->ticketForLastOffer().has_value());
    offer(3);
    // Generation 0 with 3 x 480 samples offered. After a reopen the generation is 1 and the count
    // starts again, so the pair is needed to name a point in the stream.
    EXPECT_EQ(delivery_->ticketForLastOffer(), (PrivateMicrophoneDelivery::Ticket{0, 1440}));
    breakWithQueueFull(*first_);
    EXPECT_FALSE(delivery_->ticketForLastOffer().has_value());
    advance(0.25);
    auto second = succeedReopen();
    offer();
    EXPECT_EQ(delivery_->ticketForLastOffer(), (PrivateMicrophoneDelivery::Ticket{1, 480}));
}

TEST_F(DeliveryTest, ReleaseStopsTheRemainingProducer)
{
    delivery_.reset();
    // The test holds its own reference to the producer, so the count can still be read after the
    // supervisor is gone.
    EXPECT_EQ(first_->stops, 1);
}

// An empty deviceUID means that no device was found for the selection, which differs from a device
// with another UID.
struct LabelCase {
    const char* name;
    std::string selectedUID;
    std::optional<std::string> deviceUID;
    bool routable;
    const char* label;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

class ProcessedInputLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ProcessedInputLabel, NamesTheSelection)
{
    const LabelCase& c = GetParam();
    ProcessedInputIdentity identity{"My voice", c.selectedUID, std::nullopt};
    if (c.deviceUID) {
        AudioDevice device;
        device.uid = *c.deviceUID;
        device.name = "Orvane Mic";
        device.alive = true;
        device.ownedInput = true;
        device.inputs = 2;
        device.outputs = 0;
        // The rate is the one property that differs between the routable and the other device, so
        // it alone decides that case.
        device.rate = c.routable ? 48000 : 44100;
        device.transport = 0x76697274;
        identity.device = device;
    }
    EXPECT_EQ(identity.systemSelectionLabel(), c.label);
}

// In the first row a usable device is present but nothing is selected, and the empty selection
// wins. The device's name appears only when its UID matches the selection and it is routable; the
// other rows each break one of these conditions.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessedInputLabel,
    ::testing::Values(
        LabelCase{"none", "", "com.orvane.microphone.input.v1", true, "No processed input selected"},
        LabelCase{"listed", "com.orvane.microphone.input.v1", "com.orvane.microphone.input.v1", true, "Orvane Mic"},
        LabelCase{"missing", "com.orvane.microphone.input.v1", std::nullopt, true, "Selected input unavailable"},
        LabelCase{"otherDevice", "com.orvane.microphone.input.v1", "BlackHole2ch_UID", true,
                  "Selected input unavailable"},
        LabelCase{"notRoutable", "com.orvane.microphone.input.v1", "com.orvane.microphone.input.v1", false,
                  "Selected input unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ov
