#pragma once
// Byte layouts of the records exchanged with the private-microphone driver.
// Every record is raw little-endian bytes that begin with the magic 'OVI1'
// and the version 2; the session's requests then carry its two tokens, so
// the first 24 bytes of an open, frame or close request of one session are
// the same.
//
//   description  'ovIn'   88 bytes  read   rate @8, channels @12, ready @44
//   challenge    'ovCh'   72 bytes  read   nonce @8..39, key digest @40..71
//   open request 'ovOp'  136 bytes  write  tokens @8,16, nonce @24..55,
//                                          signature length @56, signature @60..135
//   frame        'ovFr' 1960 bytes  write  tokens, sequence @24, count @32,
//                                          reserved @36, 480 floats @40
//   close        'ovCl'   24 bytes  write  the session header

#include "AudioSystem.h" // fourCharCode

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ov {

struct OwnedInputRecords {
    static constexpr std::uint32_t magic = 0x4F564931; // 'OVI1'
    static constexpr std::uint32_t version = 2;

    // Driver properties (global scope, main element).
    static constexpr std::uint32_t descriptionSelector = fourCharCode("ovIn");
    static constexpr std::uint32_t challengeSelector = fourCharCode("ovCh");
    static constexpr std::uint32_t openSelector = fourCharCode("ovOp");
    static constexpr std::uint32_t frameSelector = fourCharCode("ovFr");
    static constexpr std::uint32_t closeSelector = fourCharCode("ovCl");

    static constexpr std::size_t headerBytes = 24;
    static constexpr std::size_t descriptionBytes = 88;
    static constexpr std::size_t challengeBytes = 72;
    static constexpr std::size_t openBytes = 136;
    static constexpr std::size_t frameBytes = 1960;
    static constexpr std::size_t closeBytes = headerBytes;

    static constexpr std::size_t nonceBytes = 32;
    static constexpr std::size_t digestBytes = 32;
    static constexpr std::size_t publicKeyBytes = 65; // uncompressed X9.63 point
    static constexpr std::size_t signedBytes = 56;    // open request bytes 0...55
    static constexpr std::size_t maxSignatureBytes = 72;
    static constexpr std::uint32_t frameSamples = 480; // 10 ms at 48 kHz
    static constexpr std::uint32_t requiredRate = 48000;
    static constexpr std::uint32_t requiredChannels = 2;

    static constexpr std::size_t descriptionRateOffset = 8;
    static constexpr std::size_t descriptionChannelsOffset = 12;
    static constexpr std::size_t descriptionReadyOffset = 44;
    static constexpr std::size_t challengeNonceOffset = 8;
    static constexpr std::size_t challengeDigestOffset = 40;
    static constexpr std::size_t openNonceOffset = 24;
    static constexpr std::size_t openSignatureLengthOffset = 56;
    static constexpr std::size_t openSignatureOffset = 60;
    static constexpr std::size_t frameSequenceOffset = 24;
    static constexpr std::size_t frameCountOffset = 32;
    static constexpr std::size_t frameReservedOffset = 36;
    static constexpr std::size_t frameSamplesOffset = 40;

    using Nonce = std::array<std::uint8_t, nonceBytes>;
    using Digest = std::array<std::uint8_t, digestBytes>;
    using Header = std::array<std::uint8_t, headerBytes>;
    using OpenRequest = std::array<std::uint8_t, openBytes>;
    using Frame = std::array<std::uint8_t, frameBytes>;

    // The first four words of a description, whatever their values.
    struct Description {
        std::uint32_t magic = 0;
        std::uint32_t version = 0;
        std::uint32_t sampleRate = 0;
        std::uint32_t channels = 0;
        std::uint32_t ready = 0;
        // 'OVI1', version 2, 48000 Hz, 2 channels and a non-zero ready word.
        bool usable() const;
    };

    struct Challenge {
        std::uint32_t magic = 0;
        std::uint32_t version = 0;
        Nonce nonce{};
        Digest keyDigest{};
        bool hasMagicAndVersion() const { return magic == OwnedInputRecords::magic && version == OwnedInputRecords::version; }
    };

    // Nothing unless `bytes` is exactly 88 (resp. 72) bytes long.
    static std::optional<Description> decodeDescription(std::span<const std::uint8_t> bytes);
    static std::optional<Challenge> decodeChallenge(std::span<const std::uint8_t> bytes);

    // Magic, version, token A, token B.
    static Header makeHeader(std::uint64_t tokenA, std::uint64_t tokenB);
    // The header and the nonce, zeros elsewhere: bytes 0...55 are what the
    // producer signs.
    static OpenRequest makeOpenRequest(const Header& header, const Nonce& nonce);
    // Stores the signature length at byte 56 and the signature from byte 60;
    // false (request unchanged) for 0 or more than 72 bytes.
    static bool setSignature(OpenRequest& request, std::span<const std::uint8_t> signature);

    // Fills a frame slot: header, sequence 0, sample count 480, reserved 0,
    // the samples. `samples` must hold 480 values.
    static void fillFrame(Frame& frame, const Header& header, const float* samples);
    static void setSequence(Frame& frame, std::uint64_t sequence);
    static std::uint64_t sequence(const Frame& frame);
    static std::uint32_t sampleCount(const Frame& frame);
    static float sample(const Frame& frame, std::size_t index);

    // Little-endian access, for the records above and their tests.
    static std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t offset);
    static std::uint64_t readU64(std::span<const std::uint8_t> bytes, std::size_t offset);
    static void writeU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);
    static void writeU64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value);
};

} // namespace ov
