/*
 * Plays a producer against the simulated microphone driver and checks the statuses it returns and
 * the counters it keeps. The producer reads a challenge, copies its nonce into an open request,
 * signs that with its own P-256 key and then sends frames carrying the same two tokens. The
 * fixture gives the driver the producer's public point, so a request signed by another key is
 * refused. A challenge is good for one open attempt, so the tests read a new one before an attempt
 * meant to fail on other grounds.
 */
#include "SimulatedPrivateMicrophone.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstring>
#include <thread>

namespace ov {
namespace {

using Refusal = SimulatedPrivateMicrophone::Refusal;
using Bytes = std::vector<std::uint8_t>;

// Writes the low bytes of value in little-endian order, so put(h, 4, 2, 4) stores 02 00 00 00. The
// buffer is not grown: offset + width must already lie inside it.
void put(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

// A producer written from the contract for these tests: its own key, its
// own records.
class ContractProducer {
public:
    ContractProducer() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {}
    ~ContractProducer() { EVP_PKEY_free(key_); }

    Bytes publicPoint() const
    {
        Bytes point(65);
        size_t length = 0;
        EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), point.size(), &length);
        point.resize(length);
        return point;
    }

    Bytes header(std::uint64_t a, std::uint64_t b) const
    {
        Bytes h(24);
        put(h, 0, 0x4F564931, 4);
        put(h, 4, 2, 4);
        put(h, 8, a, 8);
        put(h, 16, b, 8);
        return h;
    }

    // Lays out 136 bytes: the 24-byte header, the nonce from bytes 8 to 39 of the challenge, the
    // signature's length at 56 and the signature from 60 on. Just the first 56 bytes are signed,
    // so the tokens and the nonce must be in place before signing.
    Bytes openRequest(const Bytes& challenge, std::uint64_t a = 11, std::uint64_t b = 22) const
    {
        Bytes request = header(a, b);
        request.resize(136, 0);
        std::copy(challenge.begin() + 8, challenge.begin() + 40, request.begin() + 24);
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        unsigned char signature[80];
        // Passes the buffer's capacity in and brings the signature's real size out; a DER-encoded
        // ECDSA signature varies in length, hence the length field.
        size_t length = sizeof signature;
        EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key_);
        EVP_DigestSign(md, signature, &length, request.data(), 56);
        EVP_MD_CTX_free(md);
        put(request, 56, length, 4);
        std::memcpy(request.data() + 60, signature, length);
        return request;
    }

    Bytes frame(std::uint64_t sequence, float value, std::uint64_t a = 11, std::uint64_t b = 22) const
    {
        Bytes f = header(a, b);
        f.resize(1960, 0);
        put(f, 24, sequence, 8);
        put(f, 32, 480, 4);
        for (int i = 0; i < 480; ++i)
            std::memcpy(f.data() + 40 + 4 * i, &value, 4);
        return f;
    }

private:
    EVP_PKEY* key_;
};

class SimulatedPrivateMicrophoneTest : public ::testing::Test {
protected:
    SimulatedPrivateMicrophoneTest() : driver_(producer_.publicPoint()) {}

    Bytes challenge()
    {
        Bytes bytes;
        EXPECT_EQ(driver_.read(SimulatedPrivateMicrophone::challengeSelector, bytes), kOVStatusNoError);
        return bytes;
    }
    ov_status write(std::uint32_t selector, const Bytes& bytes) { return driver_.write(selector, bytes); }

    static constexpr auto op = SimulatedPrivateMicrophone::openSelector;
    static constexpr auto fr = SimulatedPrivateMicrophone::frameSelector;
    static constexpr auto cl = SimulatedPrivateMicrophone::closeSelector;

    // Has to stay declared before driver_, whose initialiser asks it for the public point.
    ContractProducer producer_;
    SimulatedPrivateMicrophone driver_;
};

TEST_F(SimulatedPrivateMicrophoneTest, PublishesDescriptionAndChallenge)
{
    Bytes description;
    ASSERT_EQ(driver_.read(SimulatedPrivateMicrophone::descriptionSelector, description), kOVStatusNoError);
    ASSERT_EQ(description.size(), 88u);
    // Reads the low 16 bits of a little-endian field: 48000 is 0xBB80, stored as 0x80 then 0xBB.
    EXPECT_EQ(description[8] | description[9] << 8, 48000);
    EXPECT_EQ(description[12], 2);
    EXPECT_NE(description[44], 0);

    const Bytes c = challenge();
    ASSERT_EQ(c.size(), 72u);
    const Bytes point = producer_.publicPoint();
    unsigned char digest[32];
    EVP_Digest(point.data(), point.size(), digest, nullptr, EVP_sha256(), nullptr);
    EXPECT_TRUE(std::equal(digest, digest + 32, c.begin() + 40));

    Bytes unused;
    // A selector that exists but cannot be read gets a different status from one the driver does
    // not know.
    EXPECT_EQ(driver_.read(op, unused), kOVStatusIllegalOperation);
    EXPECT_EQ(driver_.read(0x12345678, unused), kOVStatusUnknownProperty);
}

TEST_F(SimulatedPrivateMicrophoneTest, SignedSessionTakesFramesUntilClosed)
{
    EXPECT_EQ(write(fr, producer_.frame(1, 0.1f)), kOVStatusNotRunning); // before open
    ASSERT_EQ(write(op, producer_.openRequest(challenge())), kOVStatusNoError);
    EXPECT_EQ(write(fr, producer_.frame(1, 0.25f)), kOVStatusNoError);
    EXPECT_EQ(write(fr, producer_.frame(1, 0.5f)), kOVStatusIllegalOperation); // sequence did not advance
    EXPECT_EQ(write(fr, producer_.frame(2, 0.5f, 11, 23)), kOVStatusNotRunning); // another session's tokens
    EXPECT_EQ(write(cl, producer_.header(11, 22)), kOVStatusNoError);
    EXPECT_EQ(write(fr, producer_.frame(2, 0.5f)), kOVStatusNotRunning); // after close

    const auto counters = driver_.counters();
    EXPECT_EQ(counters.opens, 1);
    EXPECT_EQ(counters.closes, 1);
    EXPECT_EQ(counters.framesAccepted, 1u);
    // kOVStatusNotRunning stands for both a missing session and foreign tokens, so it takes this
    // list, in call order, to tell the two apart.
    EXPECT_EQ(counters.refusals, (std::vector<Refusal>{Refusal::noSession, Refusal::sequence,
                                                        Refusal::wrongSession, Refusal::noSession}));
    EXPECT_EQ(driver_.receivedSamples(), std::vector<float>(480, 0.25f));
}

TEST_F(SimulatedPrivateMicrophoneTest, RefusesForgedAndReplayedOpens)
{
    const Bytes first = producer_.openRequest(challenge());
    ASSERT_EQ(write(op, first), kOVStatusNoError);
    EXPECT_EQ(write(op, first), kOVStatusPermissions); // replayed nonce

    Bytes forged = producer_.openRequest(challenge());
    // Byte 9 is the second byte of token A, so 11 becomes 11 + 0x4000 = 16395: still non-zero,
    // which leaves the signature as the reason for refusal.
    forged[9] ^= 0x40; // token A no longer what was signed
    EXPECT_EQ(write(op, forged), kOVStatusPermissions);
    // The forged attempt spent that challenge too.
    EXPECT_EQ(write(op, producer_.openRequest(Bytes(72, 0))), kOVStatusPermissions);

    ContractProducer stranger;
    EXPECT_EQ(write(op, stranger.openRequest(challenge())), kOVStatusPermissions);

    Bytes padded = producer_.openRequest(challenge());
    // A P-256 signature is at most 72 bytes and so ends by offset 132, leaving byte 135 as
    // padding. The signature does not cover it, yet non-zero padding is refused with the same
    // reason.
    padded[135] = 1; // junk after the signature
    EXPECT_EQ(write(op, padded), kOVStatusPermissions);

    EXPECT_EQ(write(op, producer_.openRequest(challenge(), 0, 5)), kOVStatusIllegalOperation);
    Bytes shortRequest = producer_.openRequest(challenge());
    shortRequest.pop_back();
    EXPECT_EQ(write(op, shortRequest), kOVStatusBadPropertySize);

    const auto counters = driver_.counters();
    EXPECT_EQ(counters.opens, 1);
    EXPECT_EQ(counters.refusals,
              (std::vector<Refusal>{Refusal::replayedNonce, Refusal::signature, Refusal::staleNonce,
                                    Refusal::signature, Refusal::signature, Refusal::zeroToken, Refusal::size}));
}

TEST_F(SimulatedPrivateMicrophoneTest, HangHoldsTheCallUntilReleased)
{
    driver_.hang(SimulatedPrivateMicrophone::challengeSelector);
    ov_status status = -1;
    std::thread caller([&] {
        Bytes bytes;
        status = driver_.read(SimulatedPrivateMicrophone::challengeSelector, bytes);
    });
    ASSERT_TRUE(driver_.waitForHungCall(10.0));
    EXPECT_EQ(driver_.counters().challengeReads, 0); // still inside the call
    // Has to come before join, which would otherwise wait for a call that is still held.
    driver_.releaseHang();
    caller.join();
    EXPECT_EQ(status, kOVStatusNoError);
}

TEST_F(SimulatedPrivateMicrophoneTest, VanishedDeviceRefusesEverything)
{
    ASSERT_EQ(write(op, producer_.openRequest(challenge())), kOVStatusNoError);
    driver_.vanish();
    // The session was open and this is its first frame, so the vanished device is what gets it
    // refused.
    EXPECT_EQ(write(fr, producer_.frame(1, 0.1f)), kOVStatusBadDevice);
    Bytes bytes;
    EXPECT_EQ(driver_.read(SimulatedPrivateMicrophone::descriptionSelector, bytes), kOVStatusBadDevice);
    EXPECT_FALSE(driver_.counters().sessionOpen);
}

} // namespace
} // namespace ov
