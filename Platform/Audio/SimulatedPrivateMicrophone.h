#pragma once
// The driver side of the private-microphone contract, for the simulated
// audio system: what the real "Orvane Mic" driver does behind its custom
// properties. It publishes an input description ('ovIn') and a challenge
// ('ovCh') naming the public key it expects, checks a signed open request
// ('ovOp': magic, version, non-zero tokens, the current nonce used once,
// and an ECDSA P-256 / SHA-256 signature over bytes 0...55), takes frames
// ('ovFr') only inside the open session, ends the session on 'ovCl', and
// records everything it received so that tests can compare it.
//
// The layouts are read here independently of the producer's encoder, as a
// separate driver would, so a test that opens a session proves that both
// sides agree on the bytes.
//
// It serves the custom properties of a simulated device through the
// CustomPropertyProvider hook: SimulatedAudioSystem::addDevice(deviceSpec(),
// driver). A device that is unplugged detaches it, which ends the session.
//
// Tests can also make it misbehave: replace its description or challenge,
// withhold the challenge, refuse frames, hang inside a property call until
// released, or vanish mid-session. Thread safe; property calls may block
// only while a hang is scripted.

#include "CustomPropertyProvider.h"
#include "SimulatedFixture.h"
#include "StatusCodes.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct evp_pkey_st;

namespace ov {

class SimulatedPrivateMicrophone final : public CustomPropertyProvider {
public:
    static constexpr const char* deviceUID = "com.orvane.microphone.input.v1";
    static constexpr std::uint32_t descriptionSelector = 0x6F76496E; // 'ovIn'
    static constexpr std::uint32_t challengeSelector = 0x6F764368;   // 'ovCh'
    static constexpr std::uint32_t openSelector = 0x6F764F70;        // 'ovOp'
    static constexpr std::uint32_t frameSelector = 0x6F764672;       // 'ovFr'
    static constexpr std::uint32_t closeSelector = 0x6F76436C;       // 'ovCl'

    // Why a write was refused.
    enum class Refusal {
        size,           // not the record's exact length
        magic,          // not 'OVI1' version 2
        zeroToken,      // an open request with a token of 0
        replayedNonce,  // a nonce that already opened or was spent
        staleNonce,     // not the nonce of the current challenge
        signature,      // bad length field or no valid signature by the expected key
        noSession,      // a frame or close with no session open
        wrongSession,   // tokens of another session
        sampleCount,    // not 480 samples, or reserved bytes set
        sequence,       // a sequence number not above the last one
        scripted,       // refused by refuseFrames()
        gone            // the device has vanished
    };

    struct Counters {
        int openRequests = 0;   // every 'ovOp' write
        int opens = 0;          // sessions opened
        int closes = 0;         // sessions closed by 'ovCl'
        int challengeReads = 0;
        std::uint64_t framesAccepted = 0;
        std::uint64_t sequenceGaps = 0; // accepted frames whose number skipped ahead
        std::vector<Refusal> refusals;  // in order
        bool sessionOpen = false;
        std::uint64_t lastSequence = 0; // of the open session
        int count(Refusal reason) const;
    };

    // `expectedPublicKey`: the producer's 65-byte uncompressed public point;
    // any other length publishes a digest no key matches.
    explicit SimulatedPrivateMicrophone(std::span<const std::uint8_t> expectedPublicKey);
    ~SimulatedPrivateMicrophone() override;

    SimulatedPrivateMicrophone(const SimulatedPrivateMicrophone&) = delete;
    SimulatedPrivateMicrophone& operator=(const SimulatedPrivateMicrophone&) = delete;

    // The device the real driver publishes: "Orvane Mic", virtual
    // transport, 48 kHz, one input stream of two channels, no output.
    static SimulatedDeviceSpec deviceSpec();

    // --- CustomPropertyProvider ---
    // True for the five custom selectors above; only 'ovOp', 'ovFr' and
    // 'ovCl' can be written.
    bool hasProperty(std::uint32_t selector) const override;
    bool isSettable(std::uint32_t selector) const override;
    // kOVStatusUnknownProperty for a selector it does not have,
    // kOVStatusIllegalOperation for a write-only one. The qualifier is
    // ignored.
    ov_status read(std::uint32_t selector, std::span<const std::uint8_t> qualifier,
                   std::vector<std::uint8_t>& bytes) override;
    ov_status read(std::uint32_t selector, std::vector<std::uint8_t>& bytes) { return read(selector, {}, bytes); }
    // 0 when accepted.
    ov_status write(std::uint32_t selector, std::span<const std::uint8_t> bytes) override;
    // Listed again (a replugged device): the driver answers once more, with
    // no session open.
    void attached(ChangeNotifier notifier) override;
    // Unplugged: as vanish().
    void detached() override;

    // --- Scripting ---------------------------------------------------------
    // The description's ready word (1 by default).
    void setReady(bool ready);
    // Serves these bytes as 'ovIn' instead of the built description.
    void replaceDescription(std::vector<std::uint8_t> bytes);
    // Serves these bytes as 'ovCh'; nothing goes back to the real challenge.
    void replaceChallenge(std::optional<std::vector<std::uint8_t>> bytes);
    // 'ovCh' reads fail with kOVStatusUnknownProperty: no challenge published.
    void withholdChallenge(bool withheld);
    // Refuses the next `frames` frame writes with `status`.
    void refuseFrames(int frames, ov_status status);
    // Every later call of `selector` blocks until releaseHang().
    void hang(std::uint32_t selector);
    void releaseHang();
    // Waits until a call is blocked in a hang; false after `timeoutSeconds`.
    bool waitForHungCall(double timeoutSeconds);
    // Every later call fails with kOVStatusBadDevice and the session ends.
    void vanish();

    // --- Observation -------------------------------------------------------
    Counters counters() const;
    // The samples of every accepted frame, in arrival order.
    std::vector<float> receivedSamples() const;
    // The nonce of the challenge now published.
    std::array<std::uint8_t, 32> currentNonce() const;
    // The last open request written, whatever its fate.
    std::vector<std::uint8_t> lastOpenRequest() const;

private:
    ov_status refuse(Refusal reason, ov_status status);
    ov_status openSession(std::span<const std::uint8_t> bytes);
    // The checks every frame and close request passes first: exact length,
    // magic and version, an open session with these tokens. Nothing when
    // they pass.
    std::optional<ov_status> refuseOutsideSession(std::span<const std::uint8_t> bytes, std::size_t length);
    ov_status acceptFrame(std::span<const std::uint8_t> bytes);
    ov_status closeSession(std::span<const std::uint8_t> bytes);
    bool verifySignature(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const;
    void waitOutHang(std::unique_lock<std::mutex>& guard, std::uint32_t selector);
    void publishChallenge();
    std::vector<std::uint8_t> description() const;
    std::vector<std::uint8_t> challenge() const;

    mutable std::mutex lock_;
    std::condition_variable hangChanged_;
    evp_pkey_st* verifyKey_ = nullptr; // nothing when the expected key is no P-256 point
    std::array<std::uint8_t, 32> keyDigest_{};
    std::array<std::uint8_t, 32> nonce_{};
    std::set<std::array<std::uint8_t, 32>> spentNonces_;
    bool ready_ = true;
    std::optional<std::vector<std::uint8_t>> descriptionOverride_;
    std::optional<std::vector<std::uint8_t>> challengeOverride_;
    bool challengeWithheld_ = false;
    int framesToRefuse_ = 0;
    ov_status refusalStatus_ = kOVStatusNoError;
    std::optional<std::uint32_t> hangSelector_;
    int hungCalls_ = 0;
    bool gone_ = false;
    bool shuttingDown_ = false;
    std::uint64_t fallbackNonces_ = 0;
    std::uint64_t tokenA_ = 0;
    std::uint64_t tokenB_ = 0;
    std::vector<std::uint8_t> lastOpenRequest_;
    Counters counters_;
    std::vector<float> samples_;
};

} // namespace ov
