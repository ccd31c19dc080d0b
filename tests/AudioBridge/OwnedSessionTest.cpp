/*
 * Exercises the C session interface against a simulated microphone driver that keeps counters, the
 * last open request and the received samples. A session is opened on device_, whole 480-sample
 * frames are offered to its queue, and a drain hands the queued ones to the driver, so a driver
 * failure shows up at the drain and not at the offer. Tests then compare the session's stats and
 * diagnostics with the driver's counters. The two parameterized suites change one condition before
 * opening and expect the open to fail before any request reaches the driver.
 */
#include "ov_owned.h"

#include "OwnedInputRecords.h"
#include "PrivateMicrophoneFixture.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <functional>
#include <memory>

namespace ov {
namespace {

using R = OwnedInputRecords;
using Refusal = SimulatedPrivateMicrophone::Refusal;

// Ties the session to a scope, so a test that returns early on a failed ASSERT still destroys it,
// which also sends the close if none was sent.
struct SessionDeleter {
    void operator()(ov_owned* session) const { ov_owned_destroy(session); }
};
using Session = std::unique_ptr<ov_owned, SessionDeleter>;

// Rises by 1e-4 per sample, so swapped or repeated samples within a frame show up. A frame
// starting at 0 ends at 0.0479, and the 30 frames of the ordering test stay below 0.34.
std::array<float, 480> rampFrame(float start)
{
    std::array<float, 480> frame{};
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = start + float(i) * 1e-4f;
    return frame;
}

// A signature check that shares nothing with the producer or the driver.
bool verifies(std::span<const std::uint8_t> publicPoint, std::span<const std::uint8_t> message,
              std::span<const std::uint8_t> signature)
{
    // OpenSSL's parameter constructors take non-const pointers, hence this copy of the point and
    // the writable group array below. The size 0 given for the group makes OpenSSL measure the
    // string itself.
    std::vector<std::uint8_t> point(publicPoint.begin(), publicPoint.end());
    char group[] = "P-256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                           OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
                           OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    // Stays null when the point cannot be imported, and the null check below then turns that into
    // false.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(context);
    EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(context);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // EVP_DigestVerify returns 0 for a mismatch and may return a negative value for other errors,
    // so the results are compared with 1 and not used as booleans.
    const bool ok = key != nullptr && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestVerify(md, signature.data(), signature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    return ok;
}

class OwnedSessionTest : public PrivateMicrophoneFixture {
protected:
    // Gives the create call a local to write to when the caller does not want the status. The
    // result is null when the open fails.
    Session open(std::int32_t* status = nullptr)
    {
        std::int32_t ignored = 0;
        return Session(ov_owned_create(device_, status != nullptr ? status : &ignored));
    }
};

// One way to spoil the device. The name becomes part of the gtest test name, so it must be unique
// and made of letters, digits or underscores.
struct AvailabilityCase {
    const char* name;
    std::function<void(PrivateMicrophoneFixture&)> change;
};

// Without this, gtest would print the parameter as raw bytes in its messages.
void PrintTo(const AvailabilityCase& c, std::ostream* out) { *out << c.name; }

// Its helpers wrap a change in a function that takes the fixture, because the case table is built
// when no fixture exists yet. The device or driver is looked up when the test runs the change.
class OwnedInputAvailability : public OwnedSessionTest, public ::testing::WithParamInterface<AvailabilityCase> {
public:
    // The Orvane Mic device with one thing changed.
    template <typename Change>
    static std::function<void(PrivateMicrophoneFixture&)> withSpec(Change change)
    {
        return [change](PrivateMicrophoneFixture& fixture) {
            // Each call starts from a fresh stock spec, so a change cannot carry over into another
            // case.
            SimulatedDeviceSpec spec = SimulatedPrivateMicrophone::deviceSpec();
            change(spec);
            fixture.installDevice(spec);
        };
    }
    template <typename Change>
    static std::function<void(PrivateMicrophoneFixture&)> withDriver(Change change)
    {
        return [change](PrivateMicrophoneFixture& fixture) {
            change(*fixture.driver_);
        };
    }
};

TEST_P(OwnedInputAvailability, AnyDeviationMeansNotThePrivateMicrophone)
{
    // Shows that the device is accepted before the change, so the refusal afterwards can be put
    // down to the change alone.
    EXPECT_TRUE(ov_owned_input_available(device_));
    GetParam().change(*this);
    EXPECT_FALSE(ov_owned_input_available(device_));
    std::int32_t status = 0;
    EXPECT_EQ(open(&status), nullptr);
    EXPECT_EQ(status, OV_OWNED_STATUS_NOT_AVAILABLE);
    // The open must stop at the availability check, before the driver is asked for anything.
    EXPECT_EQ(driver_->counters().openRequests, 0);
}

// Builds a description record of any length with zeros in the fields not set here, so a case can
// vary length, rate or readiness separately.
std::vector<std::uint8_t> description(std::size_t size, std::uint32_t rate, std::uint32_t ready)
{
    std::vector<std::uint8_t> bytes(size, 0);
    R::writeU32(bytes, 0, R::magic);
    R::writeU32(bytes, 4, 2);
    R::writeU32(bytes, 8, rate);
    R::writeU32(bytes, 12, 2);
    // The ready field takes bytes 44 to 47, so a buffer shorter than 48 has no room for it.
    if (size >= 48)
        R::writeU32(bytes, 44, ready);
    return bytes;
}

using Availability = OwnedInputAvailability;

// The two length cases sit one byte either side of the 88 used by the rate case and keep rate
// 48000 and ready 1, so neither rate nor readiness can explain their refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, OwnedInputAvailability,
    ::testing::Values(
        AvailabilityCase{"otherUID", Availability::withSpec([](auto& s) { s.uid = "com.orvane.microphone.input.v2"; })},
        AvailabilityCase{"usbTransport", Availability::withSpec([](auto& s) { s.transport = 0x75736220; })},
        AvailabilityCase{"outputStream", Availability::withSpec([](auto& s) { s.outputStreams = {{2, 0}}; })},
        AvailabilityCase{"twoInputStreams", Availability::withSpec([](auto& s) { s.inputStreams = {{1, 0}, {1, 0}}; })},
        AvailabilityCase{"description87Bytes",
                         Availability::withDriver([](auto& d) { d.replaceDescription(description(87, 48000, 1)); })},
        AvailabilityCase{"description89Bytes",
                         Availability::withDriver([](auto& d) { d.replaceDescription(description(89, 48000, 1)); })},
        AvailabilityCase{"rate44100",
                         Availability::withDriver([](auto& d) { d.replaceDescription(description(88, 44100, 1)); })},
        AvailabilityCase{"notReady", Availability::withDriver([](auto& d) { d.setReady(false); })},
        AvailabilityCase{"unplugged", [](PrivateMicrophoneFixture& f) { f.unplug(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OwnedSessionTest, OpenRequestIsSignedOverItsFirst56Bytes)
{
    // Read before the open, so it is the nonce that was current when the producer built its
    // request.
    const auto nonce = driver_->currentNonce();
    // Starts at -1 so that the check below proves a successful open writes the status.
    std::int32_t status = -1;
    Session session = open(&status);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(status, kOVStatusNoError);
    EXPECT_EQ(driver_->counters().opens, 1);

    const std::vector<std::uint8_t> request = driver_->lastOpenRequest();
    // The checks below rely on this layout: nonzero 64-bit values at 8 and 16, the nonce from 24,
    // the signature length at 56 and the signature from 60. The length itself is not covered by
    // the signature.
    ASSERT_EQ(request.size(), 136u);
    EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), request.begin() + 24));
    EXPECT_NE(R::readU64(request, 8), 0u);
    EXPECT_NE(R::readU64(request, 16), 0u);
    const std::uint32_t length = R::readU32(request, 56);
    ASSERT_GE(length, 1u);
    // A DER-encoded P-256 signature has at most 72 bytes: two integers of up to 33 bytes with 2
    // header bytes each, plus 2 for the sequence. The bound is an ASSERT because the length sizes
    // the subspans below; at 72 they end at byte 132 of 136.
    ASSERT_LE(length, 72u);
    const std::span<const std::uint8_t> bytes(request);
    EXPECT_TRUE(verifies(publicKey_, bytes.first(56), bytes.subspan(60, length)));
    // Changing any signed byte breaks it; bytes past the signature are zero.
    std::vector<std::uint8_t> altered(request.begin(), request.begin() + 56);
    altered[30] ^= 1;
    EXPECT_FALSE(verifies(publicKey_, altered, bytes.subspan(60, length)));
    EXPECT_TRUE(std::all_of(request.begin() + 60 + length, request.end(), [](auto b) { return b == 0; }));
}

// The arrange step runs before the open and may touch the fixture, the driver or the key store;
// status is what the open must then report.
struct HandshakeFailure {
    const char* name;
    std::function<void(OwnedSessionTest&, SimulatedPrivateMicrophone&, MemoryKeyStore&)> arrange;
    std::int32_t status;
};

void PrintTo(const HandshakeFailure& c, std::ostream* out) { *out << c.name; }

class OwnedHandshakeFailure : public OwnedSessionTest, public ::testing::WithParamInterface<HandshakeFailure> {};

TEST_P(OwnedHandshakeFailure, GivesItsStatusAndWritesNoRequest)
{
    GetParam().arrange(*this, *driver_, *keys_);
    std::int32_t status = 0;
    EXPECT_EQ(open(&status), nullptr);
    EXPECT_EQ(status, GetParam().status);
    // These failures belong to the producer's own preparation. A refusal by the driver after it
    // got the request is tested separately below.
    EXPECT_EQ(driver_->counters().openRequests, 0);
}

// Builds a challenge with a chosen version, length and key digest, leaving the nonce bytes zero.
std::vector<std::uint8_t> challengeFor(std::uint32_t version, std::size_t size, const std::array<std::uint8_t, 32>& digest)
{
    std::vector<std::uint8_t> bytes(size, 0);
    R::writeU32(bytes, 0, R::magic);
    R::writeU32(bytes, 4, version);
    // The digest fills bytes 40 to 71, so a 71-byte challenge goes without it; copying it would
    // write one byte past the end.
    if (size >= 72)
        std::copy(digest.begin(), digest.end(), bytes.begin() + 40);
    return bytes;
}

// A challenge of 71 or 73 bytes counts as the device not being available, while one of 72 bytes
// whose digest or version does not fit gives -25293.
INSTANTIATE_TEST_SUITE_P(
    Table, OwnedHandshakeFailure,
    ::testing::Values(
        HandshakeFailure{"noKeyStored", [](auto&, auto&, auto& k) { k.remove(OV_PRODUCER_KEY_TAG); }, -25300},
        HandshakeFailure{"lockedKeyStore",
                         [](auto&, auto&, auto& k) { k.failLoadsWith(kOVStatusSecInteractionNotAllowed); }, -25308},
        HandshakeFailure{"programCheckFails",
                         [](auto&, auto&, auto&) {
                             // Installs the current store again, so the key can still be found and
                             // the program check is the one thing that differs.
                             ProducerKeySource::install(ProducerKeySource::store(),
                                                        [] { return kOVStatusSecCSReqFailed; });
                         },
                         kOVStatusSecCSReqFailed},
        HandshakeFailure{"challengeWithheld", [](auto&, auto& d, auto&) { d.withholdChallenge(true); },
                         kOVStatusUnknownProperty},
        HandshakeFailure{"challengeShort",
                         [](auto&, auto& d, auto&) { d.replaceChallenge(challengeFor(2, 71, {})); },
                         OV_OWNED_STATUS_NOT_AVAILABLE},
        HandshakeFailure{"challengeLong",
                         [](auto&, auto& d, auto&) { d.replaceChallenge(challengeFor(2, 73, {})); },
                         OV_OWNED_STATUS_NOT_AVAILABLE},
        HandshakeFailure{"challengeForAnotherKey",
                         [](auto&, auto& d, auto&) { d.replaceChallenge(challengeFor(2, 72, {})); }, -25293},
        HandshakeFailure{"challengeWrongVersion",
                         [](auto&, auto& d, auto&) {
                             std::vector<std::uint8_t> good;
                             d.read(R::challengeSelector, good);
                             // Alters the version in a challenge read from the driver, so its
                             // nonce and digest stay right and cannot be the cause of the failure.
                             R::writeU32(good, 4, 1);
                             d.replaceChallenge(good);
                         },
                         -25293},
        HandshakeFailure{"undecodableStoredKey",
                         [](auto&, auto&, auto& k) {
                             // A key is present under the tag but cannot be decoded, which must be
                             // reported differently from a missing key.
                             const std::vector<std::uint8_t> junk(40, 0x30);
                             k.store(OV_PRODUCER_KEY_TAG, "label", junk);
                         },
                         kOVStatusSecDecode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OwnedSessionTest, DriverRefusalOfTheOpenRequestIsTheResult)
{
    std::vector<std::uint8_t> challenge;
    ASSERT_EQ(driver_->read(R::challengeSelector, challenge), kOVStatusNoError);
    // A stale nonce: the driver moved on after the producer read it.
    R::writeU32(challenge, 8, 0xDEADBEEF);
    // Version and digest are still the driver's own, so the producer accepts the challenge, signs
    // the wrong nonce and sends the request.
    driver_->replaceChallenge(challenge);
    std::int32_t status = 0;
    EXPECT_EQ(open(&status), nullptr);
    EXPECT_EQ(status, kOVStatusPermissions);
    // The driver counted the refusal under the nonce, so the request did arrive and was not turned
    // down for its signature or form.
    EXPECT_EQ(driver_->counters().count(Refusal::staleNonce), 1);
}

TEST_F(OwnedSessionTest, FramesArriveInOrderNumberedFromOne)
{
    Session session = open();
    ASSERT_NE(session, nullptr);
    std::vector<float> sent;
    for (int f = 0; f < 30; ++f) {
        const auto frame = rampFrame(float(f) * 0.01f);
        ASSERT_TRUE(ov_owned_offer(session.get(), frame.data(), 480));
        sent.insert(sent.end(), frame.begin(), frame.end());
        // Draining after every third frame keeps the queue far below its limit of 12. As 30 is a
        // multiple of 3, the last drain follows the last frame and leaves nothing queued.
        if (f % 3 == 2)
            ov_owned_drain(session.get());
    }
    const ov_owned_stats_record stats = ov_owned_stats(session.get());
    EXPECT_EQ(stats.accepted_samples, 30u * 480);
    EXPECT_EQ(stats.offered_samples, 30u * 480);
    EXPECT_EQ(stats.queued_samples, 0u);
    EXPECT_EQ(stats.status, 0);
    EXPECT_EQ(driver_->receivedSamples(), sent);
    const auto counters = driver_->counters();
    // Sequence numbers count frames and not samples: 30 frames end at 30, not at 14400.
    EXPECT_EQ(counters.lastSequence, 30u);
    EXPECT_EQ(counters.sequenceGaps, 0u);
    EXPECT_TRUE(counters.refusals.empty());
}

TEST_F(OwnedSessionTest, WrongSizedOffersChangeNothing)
{
    Session session = open();
    const auto frame = rampFrame(0);
    // Covers an empty offer, half a frame, one sample either side of 480, and a negative count of
    // the right magnitude.
    for (const int count : {0, 240, 479, 481, -480}) {
        EXPECT_FALSE(ov_owned_offer(session.get(), frame.data(), count));
    }
    EXPECT_FALSE(ov_owned_offer(session.get(), nullptr, 480));
    EXPECT_FALSE(ov_owned_offer(nullptr, frame.data(), 480));
    const ov_owned_stats_record stats = ov_owned_stats(session.get());
    EXPECT_EQ(stats.offered_samples, 0u);
    EXPECT_EQ(stats.status, 0);
    // A malformed offer is not taken for a full queue, so unlike an offer that finds no room it
    // leaves the session alive with status 0.
    EXPECT_EQ(ov_owned_diagnostics(session.get()).queue_full_count, 0u);
}

TEST_F(OwnedSessionTest, ThirteenthOfferWithoutDrainKillsTheSession)
{
    Session session = open();
    const auto frame = rampFrame(0);
    // The queue holds 12 frames, which is 5760 samples.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(ov_owned_offer(session.get(), frame.data(), 480));
    EXPECT_EQ(ov_owned_stats(session.get()).queued_samples, 12u * 480);
    EXPECT_FALSE(ov_owned_offer(session.get(), frame.data(), 480));
    ov_owned_drain(session.get()); // a dead session writes nothing more
    EXPECT_FALSE(ov_owned_offer(session.get(), frame.data(), 480));

    const ov_owned_stats_record stats = ov_owned_stats(session.get());
    EXPECT_EQ(stats.status, OV_OWNED_STATUS_NO_ROOM);
    // Counts samples that entered the queue: 14 offers were made, but the last two were refused
    // and add nothing.
    EXPECT_EQ(stats.offered_samples, 12u * 480);
    EXPECT_EQ(stats.accepted_samples, 0u);
    const ov_owned_diagnostics_record diagnostics = ov_owned_diagnostics(session.get());
    EXPECT_EQ(diagnostics.failure_kind, OV_OWNED_FAILURE_QUEUE_FULL);
    // Stays at 1 because the offer after the failure is refused for the dead session and not
    // counted as another full queue.
    EXPECT_EQ(diagnostics.queue_full_count, 1u);
    EXPECT_EQ(driver_->counters().framesAccepted, 0u);
}

TEST_F(OwnedSessionTest, RefusedFrameKeepsItsDiagnosticsAndStopsTheQueue)
{
    Session session = open();
    auto good = rampFrame(0);
    ASSERT_TRUE(ov_owned_offer(session.get(), good.data(), 480));
    ov_owned_drain(session.get());

    auto loud = rampFrame(0);
    // These three are the bad samples counted below. The value 0.95 is among them although it is
    // under full scale, while the rest of the ramp stays below 0.05.
    loud[3] = 0.95f;
    loud[4] = -1.5f;
    loud[5] = std::numeric_limits<float>::quiet_NaN();
    driver_->refuseFrames(1, kOVStatusUnsupportedFormat);
    // All three offers succeed, the loud frame included, because a refusal is not seen until the
    // drain.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ov_owned_offer(session.get(), (i == 0 ? loud : good).data(), 480));
    ov_owned_drain(session.get());

    const ov_owned_stats_record stats = ov_owned_stats(session.get());
    EXPECT_EQ(stats.status, kOVStatusUnsupportedFormat);
    EXPECT_EQ(stats.accepted_samples, 480u);
    // Of four frames, one was accepted, one refused and two remain queued. The refused frame
    // appears in neither count.
    EXPECT_EQ(stats.queued_samples, 2u * 480); // the frames behind it stay unsent
    EXPECT_FALSE(ov_owned_offer(session.get(), good.data(), 480));
    const ov_owned_diagnostics_record d = ov_owned_diagnostics(session.get());
    EXPECT_EQ(d.failure_kind, OV_OWNED_FAILURE_FRAME_REFUSED);
    // The good frame drained earlier took number 1, so the refused one is number 2.
    EXPECT_EQ(d.failure_sequence, 2u);
    EXPECT_EQ(d.setter_status, kOVStatusUnsupportedFormat);
    EXPECT_EQ(d.setter_failures, 1u);
    EXPECT_EQ(d.failure_bad_samples, 3u);
    // The peak is a magnitude, so -1.5 gives 1.5, and the NaN beside it must not displace it.
    EXPECT_FLOAT_EQ(d.failure_packet_peak, 1.5f);
    EXPECT_GE(d.max_setter_ns, d.failure_setter_ns);
    EXPECT_EQ(d.in_flight_ns, 0u);
    EXPECT_EQ(driver_->counters().framesAccepted, 1u);
}

TEST_F(OwnedSessionTest, CloseIsSentOncePerSession)
{
    Session session = open();
    ov_owned_close(session.get());
    ov_owned_close(session.get());
    EXPECT_EQ(driver_->counters().closes, 1);
    const auto frame = rampFrame(0);
    EXPECT_FALSE(ov_owned_offer(session.get(), frame.data(), 480));
    session.reset();
    EXPECT_EQ(driver_->counters().closes, 1);
    // A second close that had reached the driver and been turned down would appear here.
    EXPECT_TRUE(driver_->counters().refusals.empty());

    Session unclosed = open();
    ASSERT_NE(unclosed, nullptr);
    unclosed.reset(); // destroy alone still says goodbye
    // The driver's counters run across sessions, so the second session's close brings the total to
    // 2.
    EXPECT_EQ(driver_->counters().closes, 2);
}

TEST_F(OwnedSessionTest, StopDropsQueuedFrames)
{
    Session session = open();
    const auto frame = rampFrame(0);
    ASSERT_TRUE(ov_owned_offer(session.get(), frame.data(), 480));
    ov_owned_stop(session.get());
    ov_owned_drain(session.get());
    EXPECT_FALSE(ov_owned_offer(session.get(), frame.data(), 480));
    EXPECT_EQ(driver_->counters().framesAccepted, 0u);
    // Stopping is not a failure: the queued frame is lost and further offers are refused, yet the
    // status stays 0.
    EXPECT_EQ(ov_owned_stats(session.get()).status, 0);
}

TEST_F(OwnedSessionTest, DeviceUnpluggedMidSessionFailsTheSession)
{
    Session session = open();
    const auto frame = rampFrame(0);
    ASSERT_TRUE(ov_owned_offer(session.get(), frame.data(), 480));
    // The frame is queued before the device goes, so the drain has something to send and meets the
    // missing device.
    unplug();
    ov_owned_drain(session.get());
    EXPECT_EQ(ov_owned_stats(session.get()).status, kOVStatusBadObject);
    EXPECT_FALSE(ov_owned_offer(session.get(), frame.data(), 480));
}

TEST_F(OwnedSessionTest, NullSessionsAreHarmless)
{
    ov_owned_stop(nullptr);
    ov_owned_close(nullptr);
    ov_owned_destroy(nullptr);
    ov_owned_drain(nullptr);
    EXPECT_EQ(ov_owned_stats(nullptr).status, 0);
    EXPECT_EQ(ov_owned_diagnostics(nullptr).failure_kind, 0);
    ov_producer_key_release(nullptr);
    // The status pointer may be null too, even when the open fails.
    EXPECT_EQ(ov_owned_create(device_ + 100, nullptr), nullptr);
}

TEST_F(OwnedSessionTest, KeyLookupNeverCreatesUnlessAsked)
{
    keys_->remove(OV_PRODUCER_KEY_TAG);
    std::int32_t status = 0;
    EXPECT_EQ(ov_producer_copy_key(false, &status), nullptr);
    EXPECT_EQ(status, kOVStatusSecItemNotFound);
    // Looks in the store again, since a lookup that quietly created a key could still have
    // returned null.
    EXPECT_EQ(keys_->load(OV_PRODUCER_KEY_TAG).status, kOVStatusSecItemNotFound);
}

TEST(ProducerProgramCheck, RefusesAProgramFileOthersCanRewrite)
{
    // A writable array, because mkstemp replaces the X characters with the name it chose.
    char pattern[] = "/tmp/orvane-program-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const mode_t mode : {0755, 0700, 0775, 0757}) {
        // The trace shows the mode in decimal, so 0775 appears as 509.
        SCOPED_TRACE(mode);
        ::chmod(pattern, mode);
        // The mask 022 picks the write bits of group and others: 0755 and 0700 give 0 and pass,
        // 0775 leaves 020 and 0757 leaves 002, so both are refused.
        EXPECT_EQ(ProducerKeySource::checkProgramFile(pattern) == kOVStatusNoError, (mode & 022) == 0);
    }
    ::unlink(pattern);
    // The file is gone by now, and a path that cannot be examined must be refused, not let
    // through.
    EXPECT_EQ(ProducerKeySource::checkProgramFile(pattern), kOVStatusSecCSReqFailed);
    EXPECT_EQ(ProducerKeySource::checkProgramFile("/tmp"), kOVStatusSecCSReqFailed);
}

} // namespace
} // namespace ov
