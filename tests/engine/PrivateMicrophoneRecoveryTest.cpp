// The supervisor, the real producer and the simulated driver together: a
// refused frame breaks the session, the supervisor reopens it on its own
// and delivery resumes; nothing recorded on the way carries key material.

#include "OwnedInputProducer.h"
#include "PrivateMicrophoneDelivery.h"
#include "PrivateMicrophoneFixture.h"
#include "RecordingEvents.h"
#include "SerialQueue.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <thread>

namespace ov {
namespace {

// The caller passes the sixteen digits, so one loop gives both letter cases. The byte 0xAF yields
// digits[10], then digits[15].
std::string hex(std::span<const std::uint8_t> bytes, const char* digits)
{
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string base64(std::span<const std::uint8_t> bytes)
{
    // EVP_EncodeBlock writes four characters for every three bytes begun, then a terminating NUL
    // that its return value leaves out. For 32 bytes the buffer is 4 * 11 + 1 = 45, and the resize
    // below cuts it to 44. Without the extra byte the NUL would land past the buffer.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), int(bytes.size()));
    text.resize(std::size_t(n));
    return text;
}

class PrivateMicrophoneRecoveryTest : public PrivateMicrophoneFixture {
protected:
    void TearDown() override
    {
        // The empty block makes teardown wait for work queued earlier on the ipc queue, before the
        // base fixture takes its own state down.
        OwnedInputProducer::ipc().sync([] {});
        PrivateMicrophoneFixture::TearDown();
    }

    // Runs `work` on the worker queue and waits for it.
    template <typename Work>
    void onWorker(Work work)
    {
        worker_->sync([&] { work(); });
    }

    // Evaluates the condition on the worker queue every 2 ms until it holds or 30 seconds pass.
    // The condition runs many times and may have side effects; the test relies on that to keep
    // audio flowing.
    template <typename Condition>
    bool eventually(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            bool met = false;
            onWorker([&] { met = condition(); });
            if (met)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::shared_ptr<SerialQueue> worker_ = std::make_shared<SerialQueue>("Orvane.processing");
    testing::RecordingEvents events_;
};

TEST_F(PrivateMicrophoneRecoveryTest, RefusedFrameIsRecoveredWithoutLeakingTheKey)
{
    AudioDevice device;
    device.id = device_;
    device.uid = SimulatedPrivateMicrophone::deviceUID;

    std::shared_ptr<PrivateMicrophoneDelivery> delivery;
    std::vector<std::string> messages;
    onWorker([&] {
        auto environment = PrivateMicrophoneDelivery::Environment::standard(worker_);
        environment.events = &events_;
        delivery = std::make_shared<PrivateMicrophoneDelivery>(device, OwnedInputProducer::open(device, false),
                                                               environment);
    });
    const std::vector<float> frame(480, 0.25f);
    // Each evaluation offers one more frame before polling, so waiting on the recovery count is
    // also what drives the delivery. It must run on the worker, through eventually().
    auto offerAndPoll = [&] {
        delivery->offer(frame);
        delivery->poll();
        return delivery->recoveries();
    };

    ASSERT_TRUE(eventually([&] { return offerAndPoll() == 0 && delivery->isDelivering(); }));
    // Armed only once delivery runs with no recoveries, so the single refusal hits a working
    // session and not the first open.
    driver_->refuseFrames(1, kOVStatusUnsupportedFormat);
    ASSERT_TRUE(eventually([&] { return offerAndPoll() == 1; }));
    onWorker([&] {
        EXPECT_FALSE(delivery->issue().has_value());
        EXPECT_GT(delivery->totalAcceptedSamples(), delivery->acceptedBefore());
        delivery->stop();
    });

    EXPECT_EQ(events_.count("PRIVATE_DELIVERY_FAULT"), 1u);
    EXPECT_EQ(events_.count("PRIVATE_DELIVERY_RECOVERED"), 1u);
    const auto counters = driver_->counters();
    // One open for the first session and one for the recovery; a third would mean the supervisor
    // retried more than needed.
    EXPECT_EQ(counters.opens, 2);
    EXPECT_EQ(counters.count(SimulatedPrivateMicrophone::Refusal::scripted), 1);

    // Whatever was recorded or could be shown: events, producer details,
    // the route error of a failed open.
    std::vector<std::string> outputs;
    for (const auto& record : events_.records()) {
        outputs.push_back(record.event);
        for (const auto& [key, value] : record.fields) {
            outputs.push_back(key);
            outputs.push_back(value);
        }
    }
    // Done after the counters were copied, so this extra open cannot disturb the counts checked
    // above.
    driver_->vanish();
    try {
        OwnedInputProducer::open(device, false);
    } catch (const RouteError& error) {
        outputs.push_back(error.message());
    }
    const KeyLookup stored = keys_->load(OV_PRODUCER_KEY_TAG);
    ASSERT_EQ(stored.status, kOVStatusNoError);
    const auto der = stored.key.bytes();
    // An RFC 5915 key: 30 77 02 01 01 04 20, then the 32-byte secret scalar.
    ASSERT_GE(der.size(), 39u);
    // These checks pin the layout, so the secret really starts at offset 7. With another encoding
    // the search below would look for the wrong bytes and pass without proving anything.
    ASSERT_EQ(der[0], 0x30);
    ASSERT_EQ(der[5], 0x04);
    ASSERT_EQ(der[6], 0x20);
    const auto scalar = der.subspan(7, 32);
    // The raw form is only the first 12 bytes of the scalar, so a truncated binary copy is found
    // too.
    const std::vector<std::string> forms = {hex(scalar, "0123456789abcdef"), hex(scalar, "0123456789ABCDEF"),
                                            base64(der), std::string(scalar.begin(), scalar.begin() + 12)};
    for (const std::string& text : outputs)
        for (const std::string& form : forms)
            EXPECT_EQ(text.find(form), std::string::npos) << "key material in: " << text.substr(0, 80);
}

} // namespace
} // namespace ov
