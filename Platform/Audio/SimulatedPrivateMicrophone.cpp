/*
 * Plays the receiving end of a signed session over property reads and writes: a producer reads the
 * challenge, answers it with a signed open request, sends numbered frames and closes. read() and
 * write() take the one mutex, wait out a scripted hang, check that the device is still there, and
 * only then dispatch to the private helpers, which rely on that lock being held. The session lives
 * in the two tokens, the open flag and the last sequence number, which openSession() sets and the
 * frame and close checks consult. Scripting calls change the same state under the same lock, so
 * they take effect between property calls or while one is hung.
 */
#include "SimulatedPrivateMicrophone.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

namespace ov {

namespace {

// The driver reads the layouts itself (see the header): little-endian words
// at the offsets of the contract.
constexpr std::uint32_t magicWord = 0x4F564931; // 'OVI1'
constexpr std::uint32_t versionWord = 2;
// The lengths follow from the offsets used below: a challenge is 8 + 32 nonce + 32 digest = 72
// bytes, a frame 40 + 480 * 4 = 1960, a close 8 + two 8-byte tokens = 24. The signed prefix ends
// where the nonce does, 24 + 32 = 56.
constexpr std::size_t descriptionLength = 88;
constexpr std::size_t challengeLength = 72;
constexpr std::size_t openLength = 136;
constexpr std::size_t frameLength = 1960;
constexpr std::size_t closeLength = 24;
constexpr std::size_t signedPrefix = 56;
constexpr std::uint32_t samplesPerFrame = 480;

// Works from the highest byte down, so the bytes 80 BB 00 00 give 0xBB80 = 48000 whatever the
// host's byte order. There is no bounds check: callers verify the record's length first, and
// `width` may be at most 8.
std::uint64_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | bytes[offset + i];
    return value;
}

void putLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

bool hasMagicAndVersion(std::span<const std::uint8_t> bytes)
{
    return littleEndian(bytes, 0, 4) == magicWord && littleEndian(bytes, 4, 4) == versionWord;
}

// Returns nullptr for anything but 0x04 followed by two 32-byte coordinates, or when OpenSSL
// rejects the point. The caller owns the key and must free it with EVP_PKEY_free.
evp_pkey_st* publicKeyFromPoint(std::span<const std::uint8_t> point)
{
    if (point.size() != 65 || point[0] != 0x04)
        return nullptr;
    // OSSL_PARAM holds non-const pointers to its data, so the point and the group name sit in
    // local writable arrays that must outlive the fromdata call.
    std::array<std::uint8_t, 65> copy{};
    std::copy(point.begin(), point.end(), copy.begin());
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                           OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, copy.data(), copy.size()),
                           OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (context == nullptr || EVP_PKEY_fromdata_init(context) != 1 ||
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(context);
    return key;
}

} // namespace

int SimulatedPrivateMicrophone::Counters::count(Refusal reason) const
{
    return int(std::count(refusals.begin(), refusals.end(), reason));
}

SimulatedPrivateMicrophone::SimulatedPrivateMicrophone(std::span<const std::uint8_t> expectedPublicKey)
    : verifyKey_(publicKeyFromPoint(expectedPublicKey))
{
    if (verifyKey_ != nullptr) {
        // The digest covers all 65 bytes, the leading 0x04 included.
        SHA256(expectedPublicKey.data(), expectedPublicKey.size(), keyDigest_.data());
    } else {
        // A digest of nothing a P-256 point hashes to: every producer is told
        // that the driver expects another key.
        keyDigest_.fill(0xA5);
    }
    publishChallenge();
}

// A call blocked in a hang still uses the mutex and the members. The wait gives up the lock so
// that such calls can wake, count themselves out and return before the key is freed.
SimulatedPrivateMicrophone::~SimulatedPrivateMicrophone()
{
    {
        std::unique_lock guard(lock_);
        shuttingDown_ = true;
        hangChanged_.notify_all();
        hangChanged_.wait(guard, [this] { return hungCalls_ == 0; });
    }
    EVP_PKEY_free(verifyKey_);
}

SimulatedDeviceSpec SimulatedPrivateMicrophone::deviceSpec()
{
    SimulatedDeviceSpec spec;
    spec.uid = deviceUID;
    spec.name = "Orvane Mic";
    spec.manufacturer = "Orvane";
    spec.modelUID = "com.orvane.microphone.model.v1";
    spec.transport = 0x76697274; // 'virt'
    spec.rate = 48000;
    // 480 frames at 48000 Hz is 10 ms, the same count as samplesPerFrame. The signal is left at
    // its default, silence, so received samples are not played back through this spec.
    spec.bufferFrames = 480;
    spec.inputStreams = {SimulatedStream{2, 0}};
    return spec;
}

bool SimulatedPrivateMicrophone::hasProperty(std::uint32_t selector) const
{
    return selector == descriptionSelector || selector == challengeSelector || isSettable(selector);
}

bool SimulatedPrivateMicrophone::isSettable(std::uint32_t selector) const
{
    return selector == openSelector || selector == frameSelector || selector == closeSelector;
}

// The notifier is not kept. Counters, samples and spent nonces survive a replug, so an open
// request used before the unplugging is still refused after it.
void SimulatedPrivateMicrophone::attached(ChangeNotifier)
{
    std::lock_guard guard(lock_);
    gone_ = false;
    counters_.sessionOpen = false;
}

void SimulatedPrivateMicrophone::detached() { vanish(); }

// Callers hold the lock, except the constructor, which runs before any other thread can know the
// object.
void SimulatedPrivateMicrophone::publishChallenge()
{
    if (RAND_bytes(nonce_.data(), int(nonce_.size())) != 1) {
        // Never reuse a nonce, even without the random source.
        ++fallbackNonces_;
        // The counter fills the first 8 bytes and zeros the rest; as it goes up before each use,
        // no two fallback nonces of this object are equal.
        nonce_.fill(0);
        std::memcpy(nonce_.data(), &fallbackNonces_, sizeof fallbackNonces_);
    }
}

std::vector<std::uint8_t> SimulatedPrivateMicrophone::description() const
{
    if (descriptionOverride_)
        return *descriptionOverride_;
    std::vector<std::uint8_t> bytes(descriptionLength, 0);
    putLittleEndian(bytes, 0, magicWord);
    putLittleEndian(bytes, 4, versionWord);
    putLittleEndian(bytes, 8, 48000);
    // These words are literals, not taken from deviceSpec(); a change of the sample rate has to be
    // made in both places.
    putLittleEndian(bytes, 12, 2);
    putLittleEndian(bytes, 16, samplesPerFrame); // driver's own: frame size it takes
    putLittleEndian(bytes, 44, ready_ ? 1 : 0);
    const char name[] = "Orvane Mic"; // driver's own: its display name
    // Copies the 10 letters without the terminator; the zero-filled vector ends the name, which
    // has 88 - 48 = 40 bytes of room.
    std::memcpy(bytes.data() + 48, name, sizeof name - 1);
    return bytes;
}

// A replacement changes only what is read: openSession() goes on comparing with nonce_, so an
// answer to a replaced nonce is refused unless the two match.
std::vector<std::uint8_t> SimulatedPrivateMicrophone::challenge() const
{
    if (challengeOverride_)
        return *challengeOverride_;
    std::vector<std::uint8_t> bytes(challengeLength, 0);
    putLittleEndian(bytes, 0, magicWord);
    putLittleEndian(bytes, 4, versionWord);
    std::copy(nonce_.begin(), nonce_.end(), bytes.begin() + 8);
    std::copy(keyDigest_.begin(), keyDigest_.end(), bytes.begin() + 40);
    return bytes;
}

// Needs `guard` locked and returns with it locked. The wait releases it meanwhile, so calls of
// other selectors and releaseHang() can get through. An empty hangSelector_ equals no selector, so
// nothing blocks by default.
void SimulatedPrivateMicrophone::waitOutHang(std::unique_lock<std::mutex>& guard, std::uint32_t selector)
{
    if (hangSelector_ != selector || shuttingDown_)
        return;
    ++hungCalls_;
    // Wakes waitForHungCall(); the second notification, after the decrement, is for the
    // destructor.
    hangChanged_.notify_all();
    hangChanged_.wait(guard, [this, selector] { return hangSelector_ != selector || shuttingDown_; });
    --hungCalls_;
    hangChanged_.notify_all();
}

ov_status SimulatedPrivateMicrophone::read(std::uint32_t selector, std::span<const std::uint8_t>,
                                           std::vector<std::uint8_t>& bytes)
{
    std::unique_lock guard(lock_);
    waitOutHang(guard, selector);
    // Tested after the hang, so a call that was blocked when the device vanished fails too. On
    // each failing path `bytes` is left as it was.
    if (gone_)
        return kOVStatusBadDevice;
    switch (selector) {
    case descriptionSelector:
        bytes = description();
        return kOVStatusNoError;
    case challengeSelector:
        // Counts attempts, so a read that fails because the challenge is withheld is included.
        ++counters_.challengeReads;
        if (challengeWithheld_)
            return kOVStatusUnknownProperty;
        bytes = challenge();
        return kOVStatusNoError;
    case openSelector:
    case frameSelector:
    case closeSelector:
        return kOVStatusIllegalOperation;
    default:
        return kOVStatusUnknownProperty;
    }
}

ov_status SimulatedPrivateMicrophone::write(std::uint32_t selector, std::span<const std::uint8_t> bytes)
{
    std::unique_lock guard(lock_);
    waitOutHang(guard, selector);
    // Counted once any hang is over but before the check for a vanished device, so opens sent to a
    // missing device count as well.
    if (selector == openSelector)
        ++counters_.openRequests;
    if (gone_)
        return refuse(Refusal::gone, kOVStatusBadDevice);
    switch (selector) {
    case openSelector:
        return openSession(bytes);
    case frameSelector:
        return acceptFrame(bytes);
    case closeSelector:
        return closeSession(bytes);
    // Writes to the readable or unknown selectors fail without an entry in the refusals list.
    case descriptionSelector:
    case challengeSelector:
        return kOVStatusIllegalOperation;
    default:
        return kOVStatusUnknownProperty;
    }
}

ov_status SimulatedPrivateMicrophone::refuse(Refusal reason, ov_status status)
{
    counters_.refusals.push_back(reason);
    return status;
}

// The order of checks decides both the reported reason and the fate of the nonce: a wrong size,
// magic or nonce leaves the challenge standing, while any later failure has already used it up.
ov_status SimulatedPrivateMicrophone::openSession(std::span<const std::uint8_t> bytes)
{
    lastOpenRequest_.assign(bytes.begin(), bytes.end());
    // Must come first, since every offset below assumes 136 bytes.
    if (bytes.size() != openLength)
        return refuse(Refusal::size, kOVStatusBadPropertySize);
    if (!hasMagicAndVersion(bytes))
        return refuse(Refusal::magic, kOVStatusIllegalOperation);
    std::array<std::uint8_t, 32> nonce{};
    std::copy_n(bytes.begin() + 24, nonce.size(), nonce.begin());
    // Asked before the comparison with the current nonce; otherwise a replay would be reported as
    // merely stale.
    if (spentNonces_.count(nonce) != 0)
        return refuse(Refusal::replayedNonce, kOVStatusPermissions);
    if (nonce != nonce_)
        return refuse(Refusal::staleNonce, kOVStatusPermissions);
    // The challenge is spent by any attempt that answers it, so a refused
    // request cannot be retried against the same nonce.
    spentNonces_.insert(nonce_);
    // Runs on success too, so each further open needs a fresh read of the challenge.
    publishChallenge();

    const std::uint64_t tokenA = littleEndian(bytes, 8, 8);
    const std::uint64_t tokenB = littleEndian(bytes, 16, 8);
    if (tokenA == 0 || tokenB == 0)
        return refuse(Refusal::zeroToken, kOVStatusIllegalOperation);
    const std::uint64_t signatureLength = littleEndian(bytes, 56, 4);
    // 72 is the longest DER form of a P-256 signature: 2 + 2 * (2 + 33). The bound also keeps the
    // subspans inside the record, as 60 + 72 = 132 of 136 bytes.
    if (signatureLength < 1 || signatureLength > 72)
        return refuse(Refusal::signature, kOVStatusPermissions);
    const auto signature = bytes.subspan(60, signatureLength);
    // The signature covers only bytes 0 to 55, so the tail is checked by hand: a 70-byte signature
    // must be followed by 6 zero bytes.
    const auto padding = bytes.subspan(60 + signatureLength);
    if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t b) { return b != 0; }) ||
        !verifySignature(bytes.first(signedPrefix), signature))
        return refuse(Refusal::signature, kOVStatusPermissions);

    // A new session replaces an older one, whose tokens stop working.
    tokenA_ = tokenA;
    tokenB_ = tokenB;
    counters_.sessionOpen = true;
    // Starting from 0 makes 1 the first number without a gap and refuses a frame numbered 0.
    counters_.lastSequence = 0;
    ++counters_.opens;
    return kOVStatusNoError;
}

// OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only
// exactly 1 counts as valid.
bool SimulatedPrivateMicrophone::verifySignature(std::span<const std::uint8_t> message,
                                                 std::span<const std::uint8_t> signature) const
{
    if (verifyKey_ == nullptr)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool valid = context != nullptr &&
                       EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, verifyKey_) == 1 &&
                       EVP_DigestVerify(context, signature.data(), signature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

std::optional<ov_status> SimulatedPrivateMicrophone::refuseOutsideSession(std::span<const std::uint8_t> bytes,
                                                                          std::size_t length)
{
    if (bytes.size() != length)
        return refuse(Refusal::size, kOVStatusBadPropertySize);
    if (!hasMagicAndVersion(bytes))
        return refuse(Refusal::magic, kOVStatusIllegalOperation);
    // Closing leaves the old tokens stored, so this flag, not the token comparison, is what stops
    // frames after a close.
    if (!counters_.sessionOpen)
        return refuse(Refusal::noSession, kOVStatusNotRunning);
    if (littleEndian(bytes, 8, 8) != tokenA_ || littleEndian(bytes, 16, 8) != tokenB_)
        return refuse(Refusal::wrongSession, kOVStatusNotRunning);
    return std::nullopt;
}

ov_status SimulatedPrivateMicrophone::acceptFrame(std::span<const std::uint8_t> bytes)
{
    if (const auto refused = refuseOutsideSession(bytes, frameLength))
        return *refused;
    if (littleEndian(bytes, 32, 4) != samplesPerFrame || littleEndian(bytes, 36, 4) != 0)
        return refuse(Refusal::sampleCount, kOVStatusIllegalOperation);
    const std::uint64_t sequence = littleEndian(bytes, 24, 8);
    // Numbers may skip ahead but not repeat or go back. After 4, a 7 is accepted and adds one to
    // sequenceGaps, not two.
    if (sequence <= counters_.lastSequence)
        return refuse(Refusal::sequence, kOVStatusIllegalOperation);
    // Placed after the other checks, so malformed frames do not use up the script. lastSequence
    // stays put: the same number can be sent again, and moving on to the next one counts as a gap.
    if (framesToRefuse_ > 0) {
        --framesToRefuse_;
        return refuse(Refusal::scripted, refusalStatus_);
    }
    if (sequence != counters_.lastSequence + 1)
        ++counters_.sequenceGaps;
    counters_.lastSequence = sequence;
    ++counters_.framesAccepted;
    // Each sample is the bit pattern of a 32-bit float; the last one starts at 40 + 4 * 479 = 1956
    // and ends the record.
    for (std::size_t i = 0; i < samplesPerFrame; ++i)
        samples_.push_back(std::bit_cast<float>(std::uint32_t(littleEndian(bytes, 40 + 4 * i, 4))));
    return kOVStatusNoError;
}

// A second close is refused with noSession, as the first one cleared the flag.
ov_status SimulatedPrivateMicrophone::closeSession(std::span<const std::uint8_t> bytes)
{
    if (const auto refused = refuseOutsideSession(bytes, closeLength))
        return *refused;
    counters_.sessionOpen = false;
    ++counters_.closes;
    return kOVStatusNoError;
}

// Shows only in the built description; replaced bytes are served as they are.
void SimulatedPrivateMicrophone::setReady(bool ready)
{
    std::lock_guard guard(lock_);
    ready_ = ready;
}

void SimulatedPrivateMicrophone::replaceDescription(std::vector<std::uint8_t> bytes)
{
    std::lock_guard guard(lock_);
    descriptionOverride_ = std::move(bytes);
}

void SimulatedPrivateMicrophone::replaceChallenge(std::optional<std::vector<std::uint8_t>> bytes)
{
    std::lock_guard guard(lock_);
    challengeOverride_ = std::move(bytes);
}

// Wins over replaceChallenge(), because read() tests it before building the answer.
void SimulatedPrivateMicrophone::withholdChallenge(bool withheld)
{
    std::lock_guard guard(lock_);
    challengeWithheld_ = withheld;
}

// Replaces any count still pending; 0 ends the refusals.
void SimulatedPrivateMicrophone::refuseFrames(int frames, ov_status status)
{
    std::lock_guard guard(lock_);
    framesToRefuse_ = frames;
    refusalStatus_ = status;
}

void SimulatedPrivateMicrophone::hang(std::uint32_t selector)
{
    std::lock_guard guard(lock_);
    hangSelector_ = selector;
}

void SimulatedPrivateMicrophone::releaseHang()
{
    std::lock_guard guard(lock_);
    hangSelector_.reset();
    hangChanged_.notify_all();
}

// Returns true at once if a call is already blocked. The wait releases the lock, without which no
// call could reach the hang.
bool SimulatedPrivateMicrophone::waitForHungCall(double timeoutSeconds)
{
    std::unique_lock guard(lock_);
    return hangChanged_.wait_for(guard, std::chrono::duration<double>(timeoutSeconds),
                                 [this] { return hungCalls_ > 0; });
}

void SimulatedPrivateMicrophone::vanish()
{
    std::lock_guard guard(lock_);
    gone_ = true;
    counters_.sessionOpen = false;
    // Frees blocked calls, which then find gone_ set and fail with kOVStatusBadDevice.
    hangSelector_.reset();
    hangChanged_.notify_all();
}

// Returns a copy made under the lock, so the caller's figures belong together and do not change
// later.
SimulatedPrivateMicrophone::Counters SimulatedPrivateMicrophone::counters() const
{
    std::lock_guard guard(lock_);
    return counters_;
}

std::vector<float> SimulatedPrivateMicrophone::receivedSamples() const
{
    std::lock_guard guard(lock_);
    return samples_;
}

std::array<std::uint8_t, 32> SimulatedPrivateMicrophone::currentNonce() const
{
    std::lock_guard guard(lock_);
    return nonce_;
}

std::vector<std::uint8_t> SimulatedPrivateMicrophone::lastOpenRequest() const
{
    std::lock_guard guard(lock_);
    return lastOpenRequest_;
}

} // namespace ov
