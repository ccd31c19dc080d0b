// The private-microphone session over the driver's custom properties.
// Offer and drain form a single-producer single-consumer queue of 12 frame
// records: the offer (engine queue) publishes the write count with release,
// the drain (producer queue) publishes the read count with release, and
// each side loads the other's count with acquire, so a slot's bytes are
// complete before the other side looks at it.

#include "ov_owned.h"

#include "OwnedDriverAccess.h"
#include "OwnedInputRecords.h"
#include "ProducerKeyHandle.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <new>
#include <optional>
#include <vector>

namespace {

using ov::OwnedInputRecords;
using Records = OwnedInputRecords;

// Samples beyond the engine's output ceiling (the limiter holds +-0.891)
// mark a frame the driver may have refused for its content.
constexpr float outputCeiling = 0.891f;

// The raw clock is not slewed by time adjustment, so differences between two readings are plain
// durations.
std::uint64_t monotonicRawNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
}

// Raises a maximum without a lock. A failed exchange reloads `seen`, so with 5 stored, 9 offered
// and 12 stored meanwhile by another thread, the loop ends and 12 stays.
void raiseTo(std::atomic<std::uint64_t>& maximum, std::uint64_t value)
{
    std::uint64_t seen = maximum.load(std::memory_order_relaxed);
    while (value > seen && !maximum.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Keeps the first failure: a status once set is never replaced or cleared.
void failWith(std::atomic<std::int32_t>& status, std::int32_t value)
{
    std::int32_t healthy = 0;
    status.compare_exchange_strong(healthy, value, std::memory_order_acq_rel);
}

// A non-zero token from the system's cryptographic source; nothing when
// the source keeps failing (it does not once seeded, so 64 tries only
// bound a broken system instead of spinning forever).
std::optional<std::uint64_t> drawToken()
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        unsigned char bytes[8];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            continue;
        // Zero is drawn again like a failed draw, so a caller can rely on any token it gets being
        // non-zero.
        if (const std::uint64_t token = Records::readU64(bytes, 0); token != 0)
            return token;
    }
    return std::nullopt;
}

} // namespace

// One session with the driver. Plain fields belong to one thread or are fixed once ov_owned_create
// returns; the atomics are shared, and the statistics calls may read them while the queue is
// running.
struct ov_owned {
    std::uint32_t device = 0;
    // Built once from two random tokens. The open request, each frame and the close request all
    // carry it.
    Records::Header header{};
    std::uint64_t sequence = 0; // drain thread only
    bool closed = false;        // producer queue only
    // A slot belongs to the offer until writeCount passes it, then to the drain until readCount
    // does. The slot is the count modulo the queue length.
    Records::Frame slots[OV_OWNED_QUEUE_FRAMES]{};
    std::atomic<std::uint64_t> readCount{0};
    std::atomic<std::uint64_t> writeCount{0};
    std::atomic<std::uint64_t> acceptedSamples{0};
    // 0 while healthy. The first failure stays here, and from then on both offer and drain refuse
    // to work.
    std::atomic<std::int32_t> status{0};
    std::atomic<bool> stopped{false};
    std::atomic<std::uint64_t> maxSetterNs{0};
    std::atomic<std::uint64_t> maxDrainGapNs{0};
    std::atomic<std::uint64_t> queueFullCount{0};
    std::atomic<std::uint64_t> setterFailures{0};
    // The driver's own answer to a refused frame. It can differ from `status`, which may already
    // hold an earlier queue failure.
    std::atomic<std::int32_t> setterStatus{0};
    std::atomic<std::int32_t> failureKind{OV_OWNED_FAILURE_NONE};
    std::atomic<std::uint64_t> failureSequence{0};
    std::atomic<std::uint64_t> failureSetterNs{0};
    std::atomic<std::uint64_t> lastSuccessToSetterNs{0};
    // Start time of the driver write now running, or 0 when none is.
    std::atomic<std::uint64_t> inFlightStart{0};
    std::atomic<std::uint32_t> failureBadSamples{0};
    std::atomic<float> failurePacketPeak{0};
    std::uint64_t lastSuccessEnd = 0; // drain thread only
    std::uint64_t lastDrain = 0;      // drain thread only
};

namespace {

// Signs bytes 0...55 of the request and stores the signature; the statuses
// are those a keychain signing call reports for the same failures.
std::int32_t signRequest(const ov_producer_key* key, Records::OpenRequest& request)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr)
        return kOVStatusSecAllocate;
    // The error queue belongs to the thread and may hold leftovers. Emptying it first makes the
    // peek below speak only about this signing.
    ERR_clear_error();
    // The spare 8 bytes let a slightly too long signature be produced and then refused by the
    // length check, instead of failing inside OpenSSL.
    unsigned char signature[Records::maxSignatureBytes + 8];
    size_t length = sizeof signature;
    const bool signedOK =
        EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key->pkey) == 1 &&
        EVP_DigestSign(context, signature, &length, request.data(), Records::signedBytes) == 1;
    EVP_MD_CTX_free(context);
    if (!signedOK) {
        // OpenSSL's packed error codes are no Security status; a key that
        // refuses to sign is reported as an invalid key.
        const bool reported = ERR_peek_error() != 0;
        ERR_clear_error();
        return reported ? kOVStatusSecInvalidKey : kOVStatusSecAuthFailed;
    }
    // The request has room for maxSignatureBytes, so an empty or longer result must not reach
    // setSignature.
    if (length == 0 || length > Records::maxSignatureBytes)
        return kOVStatusSecDecode;
    Records::setSignature(request, {signature, length});
    return kOVStatusNoError;
}

// The SHA-256 digest of the key's 65-byte public point; false when the
// point cannot be derived (counted as a mismatch by the caller).
bool publicKeyDigest(const ov_producer_key* key, Records::Digest& digest)
{
    std::uint8_t point[Records::publicKeyBytes];
    // Only a full-length point is hashed; any other count, including an error, leaves the digest
    // untouched.
    if (ov_producer_key_copy_public(key, point, sizeof point) != Records::publicKeyBytes)
        return false;
    SHA256(point, sizeof point, digest.data());
    return true;
}

// The driver's answer is not kept. The session counts as closed either way, so the request is
// written at most once.
void writeCloseRequest(ov_owned* session)
{
    ov::OwnedDriverAccess::current().write(session->device, Records::closeSelector, session->header);
    session->closed = true;
}

} // namespace

extern "C" {

// Goes through identity, transport, stream layout and finally the driver's description. A property
// that cannot be read counts as a mismatch, so the answer is true only when every query succeeds.
bool ov_owned_input_available(uint32_t device)
{
    const ov::OwnedDriverAccess port = ov::OwnedDriverAccess::current();
    const std::optional<std::string> uid = port.uid(device);
    if (!uid || *uid != OV_OWNED_DEVICE_UID)
        return false;
    const std::optional<std::uint32_t> transport = port.transport(device);
    if (!transport || *transport != ov::fourCharCode("virt"))
        return false;
    const std::optional<std::uint32_t> outputStreams = port.streamListBytes(device, false);
    if (!outputStreams || *outputStreams != 0)
        return false;
    const std::optional<std::uint32_t> inputStreams = port.streamListBytes(device, true);
    // The list holds 32-bit stream ids, so a size of 4 bytes means exactly one input stream.
    if (!inputStreams || *inputStreams != sizeof(std::uint32_t))
        return false;
    std::vector<std::uint8_t> bytes;
    if (port.read(device, Records::descriptionSelector, bytes) != kOVStatusNoError)
        return false;
    const std::optional<Records::Description> description = Records::decodeDescription(bytes);
    return description && description->usable();
}

// Opens a session in a fixed order: check the device, draw tokens, get the key, read the
// challenge, compare key digests, sign, write the open request. Each step after the key runs only
// while `result` is 0, and each failure frees the session and returns null.
ov_owned* ov_owned_create(uint32_t device, int32_t* status)
{
    int32_t ignored = 0;
    // Binding a local when the caller passed null lets the rest write the status without checking.
    int32_t& result = status != nullptr ? *status : ignored;
    result = OV_OWNED_STATUS_NOT_AVAILABLE;
    if (!ov_owned_input_available(device))
        return nullptr;

    auto* session = new (std::nothrow) ov_owned;
    if (session == nullptr) {
        result = OV_OWNED_STATUS_NO_ROOM;
        return nullptr;
    }
    session->device = device;
    const std::optional<std::uint64_t> tokenA = drawToken();
    // The second draw depends on the first, so a present tokenB proves tokenA is present too.
    const std::optional<std::uint64_t> tokenB = tokenA ? drawToken() : std::nullopt;
    if (!tokenB) {
        delete session;
        result = OV_OWNED_STATUS_NO_ROOM;
        return nullptr;
    }
    session->header = Records::makeHeader(*tokenA, *tokenB);

    ov_producer_key* key = ov_producer_copy_key(false, &result);
    if (key == nullptr) {
        delete session;
        return nullptr;
    }
    Records::Digest digest{};
    // A missing digest is only remembered here, so an error from reading the challenge is reported
    // ahead of it.
    const bool haveDigest = publicKeyDigest(key, digest);

    const ov::OwnedDriverAccess port = ov::OwnedDriverAccess::current();
    std::vector<std::uint8_t> bytes;
    result = port.read(device, Records::challengeSelector, bytes);
    std::optional<Records::Challenge> challenge;
    if (result == kOVStatusNoError) {
        challenge = Records::decodeChallenge(bytes);
        if (!challenge)
            result = OV_OWNED_STATUS_NOT_AVAILABLE;
    }
    // The driver names the key it expects by digest, and a different key ends the attempt before
    // anything is signed. The challenge can be dereferenced because a failed decode has already
    // changed `result`.
    if (result == kOVStatusNoError &&
        (!challenge->hasMagicAndVersion() || !haveDigest || challenge->keyDigest != digest))
        result = kOVStatusSecAuthFailed;

    Records::OpenRequest request{};
    if (result == kOVStatusNoError) {
        // The driver's nonce goes into the request with the session header, so the request is
        // built for this one challenge.
        request = Records::makeOpenRequest(session->header, challenge->nonce);
        result = signRequest(key, request);
    }
    // Reached on success and failure alike, so the private key is held no longer than the signing
    // needs.
    ov_producer_key_release(key);

    if (result == kOVStatusNoError)
        result = port.write(device, Records::openSelector, request);
    if (result != kOVStatusNoError) {
        // The driver never opened this session, so there is nothing to close.
        delete session;
        return nullptr;
    }
    return session;
}

// Takes exactly one full frame or nothing. False means that the frame was not queued, because of a
// bad argument, a stopped or failed session, or a full queue.
bool ov_owned_offer(ov_owned* session, const float* samples, int32_t count)
{
    if (session == nullptr || samples == nullptr || count != OV_OWNED_FRAME_SAMPLES)
        return false;
    if (session->stopped.load(std::memory_order_acquire) || session->status.load(std::memory_order_acquire) != 0)
        return false;
    const std::uint64_t written = session->writeCount.load(std::memory_order_relaxed);
    const std::uint64_t read = session->readCount.load(std::memory_order_acquire);
    // With 20 written and 8 read, all 12 slots are taken. Running full is final: the status is
    // set, so later offers fail even after space could have come free.
    if (written - read >= OV_OWNED_QUEUE_FRAMES) {
        session->queueFullCount.fetch_add(1, std::memory_order_relaxed);
        session->failureKind.store(OV_OWNED_FAILURE_QUEUE_FULL, std::memory_order_relaxed);
        failWith(session->status, OV_OWNED_STATUS_NO_ROOM);
        return false;
    }
    // The slot is filled before the count moves. The sequence number is left to the drain, which
    // stamps frames in the order it sends them.
    Records::fillFrame(session->slots[written % OV_OWNED_QUEUE_FRAMES], session->header, samples);
    session->writeCount.store(written + 1, std::memory_order_release);
    return true;
}

// Sends waiting frames to the driver one by one until the queue is empty, the session stops or a
// frame is refused. It must run on one thread at a time, since it changes plain fields.
void ov_owned_drain(ov_owned* session)
{
    if (session == nullptr)
        return;
    const std::uint64_t now = monotonicRawNanoseconds();
    // A lastDrain of 0 marks the first call, which has no gap to measure.
    if (session->lastDrain != 0 && session->lastDrain <= now)
        raiseTo(session->maxDrainGapNs, now - session->lastDrain);
    session->lastDrain = now;

    const ov::OwnedDriverAccess port = ov::OwnedDriverAccess::current();
    // At most one queue length per call, so a busy offering side cannot keep this loop running
    // without end.
    for (int i = 0; i < OV_OWNED_QUEUE_FRAMES; ++i) {
        // Checked again before each frame, so a stop takes effect between two frames and leaves
        // the rest of the queue unsent.
        if (session->stopped.load(std::memory_order_acquire) || session->status.load(std::memory_order_acquire) != 0)
            return;
        const std::uint64_t read = session->readCount.load(std::memory_order_relaxed);
        if (session->writeCount.load(std::memory_order_acquire) == read)
            return;
        // The frame is copied out so that its slot can be given back before the driver write,
        // which may be slow. After the readCount store below, the offer may overwrite the slot.
        Records::Frame frame = session->slots[read % OV_OWNED_QUEUE_FRAMES];
        // The first frame carries 1. The number also advances for a frame that the driver then
        // refuses.
        session->sequence += 1;
        Records::setSequence(frame, session->sequence);
        session->readCount.store(read + 1, std::memory_order_release);

        const std::uint64_t start = monotonicRawNanoseconds();
        session->inFlightStart.store(start, std::memory_order_relaxed);
        const std::int32_t written = port.write(session->device, Records::frameSelector, frame);
        const std::uint64_t end = monotonicRawNanoseconds();
        session->inFlightStart.store(0, std::memory_order_relaxed);
        const std::uint64_t duration = end >= start ? end - start : 0;
        raiseTo(session->maxSetterNs, duration);

        const std::uint32_t count = Records::sampleCount(frame);
        if (written == kOVStatusNoError) {
            session->lastSuccessEnd = end;
            session->acceptedSamples.fetch_add(count, std::memory_order_relaxed);
            continue;
        }
        // A wrong sample count in the frame counts as one bad sample, on top of those found below.
        std::uint32_t bad = count == OV_OWNED_FRAME_SAMPLES ? 0 : 1;
        float peak = 0;
        for (std::size_t s = 0; s < OV_OWNED_FRAME_SAMPLES; ++s) {
            const float value = Records::sample(frame, s);
            // Non-finite samples count as bad but stay out of the peak, so the peak is always a
            // finite number.
            if (!std::isfinite(value)) {
                ++bad;
                continue;
            }
            const float magnitude = std::fabs(value);
            if (magnitude > outputCeiling)
                ++bad;
            if (magnitude > peak)
                peak = magnitude;
        }
        // The details are stored before failWith sets the status, so a thread that sees the new
        // status through an acquire load also sees them.
        session->failureSequence.store(session->sequence, std::memory_order_relaxed);
        session->failureSetterNs.store(duration, std::memory_order_relaxed);
        // Time from the end of the last good write to the start of this one, or 0 when no frame
        // has succeeded yet.
        session->lastSuccessToSetterNs.store(
            session->lastSuccessEnd != 0 && start >= session->lastSuccessEnd ? start - session->lastSuccessEnd : 0,
            std::memory_order_relaxed);
        session->failureBadSamples.store(bad, std::memory_order_relaxed);
        session->failurePacketPeak.store(peak, std::memory_order_relaxed);
        session->setterStatus.store(written, std::memory_order_relaxed);
        session->setterFailures.fetch_add(1, std::memory_order_relaxed);
        session->failureKind.store(OV_OWNED_FAILURE_FRAME_REFUSED, std::memory_order_relaxed);
        failWith(session->status, written);
        return;
    }
}

// Only raises a flag that nothing lowers again. It does not wait, so a driver write already
// running still finishes.
void ov_owned_stop(ov_owned* session)
{
    if (session != nullptr)
        session->stopped.store(true, std::memory_order_release);
}

// Stops the session before telling the driver, so later offers and drains are refused. It belongs
// on the producer queue, because `closed` is a plain field. A second call does nothing.
void ov_owned_close(ov_owned* session)
{
    if (session == nullptr || session->closed)
        return;
    ov_owned_stop(session);
    writeCloseRequest(session);
}

void ov_owned_destroy(ov_owned* session)
{
    if (session == nullptr)
        return;
    // Closes a session the caller left open. Nothing here waits for other threads, so offers,
    // drains and statistics calls must have ended before this call.
    if (!session->closed) {
        ov_owned_stop(session);
        writeCloseRequest(session);
    }
    delete session;
}

ov_owned_stats_record ov_owned_stats(const ov_owned* session)
{
    ov_owned_stats_record record{};
    if (session == nullptr)
        return record;
    const std::uint64_t written = session->writeCount.load(std::memory_order_acquire);
    const std::uint64_t read = session->readCount.load(std::memory_order_acquire);
    // The two counts are loaded one after the other. If the write count was read as 10 and the
    // drain then reached 11, plain subtraction would wrap to a huge number; this gives 0.
    const std::uint64_t waiting = written >= read ? written - read : 0;
    record.accepted_samples = session->acceptedSamples.load(std::memory_order_acquire);
    record.queued_samples =
        std::uint32_t(std::min<std::uint64_t>(waiting, OV_OWNED_QUEUE_FRAMES) * OV_OWNED_FRAME_SAMPLES);
    record.status = session->status.load(std::memory_order_acquire);
    // Counts queued frames only, since a refused offer does not move writeCount.
    record.offered_samples = written * OV_OWNED_FRAME_SAMPLES;
    return record;
}

ov_owned_diagnostics_record ov_owned_diagnostics(const ov_owned* session)
{
    ov_owned_diagnostics_record record{};
    if (session == nullptr)
        return record;
    // Each value is loaded on its own, so the record is no single snapshot while a drain is
    // running.
    record.max_setter_ns = session->maxSetterNs.load(std::memory_order_relaxed);
    record.max_drain_gap_ns = session->maxDrainGapNs.load(std::memory_order_relaxed);
    record.queue_full_count = session->queueFullCount.load(std::memory_order_relaxed);
    record.setter_failures = session->setterFailures.load(std::memory_order_relaxed);
    record.setter_status = session->setterStatus.load(std::memory_order_relaxed);
    record.failure_sequence = session->failureSequence.load(std::memory_order_relaxed);
    record.failure_setter_ns = session->failureSetterNs.load(std::memory_order_relaxed);
    record.last_success_to_setter_ns = session->lastSuccessToSetterNs.load(std::memory_order_relaxed);
    const std::uint64_t start = session->inFlightStart.load(std::memory_order_relaxed);
    const std::uint64_t now = monotonicRawNanoseconds();
    // Shows how long the current driver write has lasted, which makes a write that hangs visible
    // before it returns. It is 0 between writes.
    record.in_flight_ns = start != 0 && now >= start ? now - start : 0;
    record.failure_bad_samples = session->failureBadSamples.load(std::memory_order_relaxed);
    record.failure_packet_peak = session->failurePacketPeak.load(std::memory_order_relaxed);
    record.failure_kind = session->failureKind.load(std::memory_order_relaxed);
    return record;
}

} // extern "C"
