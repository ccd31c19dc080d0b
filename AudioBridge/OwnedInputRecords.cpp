/*
 * Packs and unpacks the driver records byte by byte at fixed offsets, so neither struct padding
 * nor the host's byte order reaches the wire. Decoding checks only the length and leaves judging
 * the values to the caller. An open request is built from a header and a nonce, then receives its
 * signature; a frame is filled first and numbered afterwards.
 */
#include "OwnedInputRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ov {

using R = OwnedInputRecords;

std::uint32_t R::readU32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    // Each byte is widened before the shift, so the top byte cannot run into the sign bit of an
    // int. Bytes 31 49 56 4F give 0x4F564931. The caller guarantees that offset + 4 lies within
    // the span.
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t(bytes[offset + i]) << (8 * i);
    return value;
}

std::uint64_t R::readU64(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return std::uint64_t(readU32(bytes, offset)) | (std::uint64_t(readU32(bytes, offset + 4)) << 32);
}

void R::writeU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

void R::writeU64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value)
{
    writeU32(bytes, offset, std::uint32_t(value));
    writeU32(bytes, offset + 4, std::uint32_t(value >> 32));
}

bool R::Description::usable() const
{
    // The unqualified names are the decoded fields; the R:: ones are the expected constants they
    // would otherwise hide.
    return magic == R::magic && version == R::version && sampleRate == requiredRate && channels == requiredChannels &&
           ready != 0;
}

std::optional<R::Description> R::decodeDescription(std::span<const std::uint8_t> bytes)
{
    // The exact length is what keeps the fixed offsets read below in range.
    if (bytes.size() != descriptionBytes)
        return std::nullopt;
    Description d;
    d.magic = readU32(bytes, 0);
    d.version = readU32(bytes, 4);
    d.sampleRate = readU32(bytes, descriptionRateOffset);
    d.channels = readU32(bytes, descriptionChannelsOffset);
    d.ready = readU32(bytes, descriptionReadyOffset);
    return d;
}

std::optional<R::Challenge> R::decodeChallenge(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != challengeBytes)
        return std::nullopt;
    Challenge c;
    c.magic = readU32(bytes, 0);
    c.version = readU32(bytes, 4);
    std::copy_n(bytes.begin() + challengeNonceOffset, nonceBytes, c.nonce.begin());
    std::copy_n(bytes.begin() + challengeDigestOffset, digestBytes, c.keyDigest.begin());
    return c;
}

R::Header R::makeHeader(std::uint64_t tokenA, std::uint64_t tokenB)
{
    Header header{};
    writeU32(header, 0, magic);
    writeU32(header, 4, version);
    writeU64(header, 8, tokenA);
    writeU64(header, 16, tokenB);
    return header;
}

R::OpenRequest R::makeOpenRequest(const Header& header, const Nonce& nonce)
{
    // Zeroed first, so the signature length reads 0 until setSignature() succeeds.
    OpenRequest request{};
    std::copy(header.begin(), header.end(), request.begin());
    std::copy(nonce.begin(), nonce.end(), request.begin() + openNonceOffset);
    return request;
}

bool R::setSignature(OpenRequest& request, std::span<const std::uint8_t> signature)
{
    if (signature.empty() || signature.size() > maxSignatureBytes)
        return false;
    writeU32(request, openSignatureLengthOffset, std::uint32_t(signature.size()));
    // Wiping the whole area first removes the tail of a longer earlier signature. One of 70 bytes
    // fills 60..129 and leaves 130..135 zero. Bytes 0..55, the signed part, are not touched here.
    std::fill(request.begin() + openSignatureOffset, request.end(), std::uint8_t(0));
    std::copy(signature.begin(), signature.end(), request.begin() + openSignatureOffset);
    return true;
}

void R::fillFrame(Frame& frame, const Header& header, const float* samples)
{
    std::copy(header.begin(), header.end(), frame.begin());
    // A placeholder: setSequence() overwrites just these eight bytes later, leaving header and
    // samples as they are.
    writeU64(frame, frameSequenceOffset, 0);
    writeU32(frame, frameCountOffset, frameSamples);
    writeU32(frame, frameReservedOffset, 0);
    if constexpr (std::endian::native == std::endian::little) {
        // On a little-endian host the floats already have the record's layout, so one copy equals
        // the per-sample loop of the other branch.
        std::memcpy(frame.data() + frameSamplesOffset, samples, frameSamples * sizeof(float));
    } else {
        for (std::size_t i = 0; i < frameSamples; ++i)
            writeU32(frame, frameSamplesOffset + 4 * i, std::bit_cast<std::uint32_t>(samples[i]));
    }
}

void R::setSequence(Frame& frame, std::uint64_t sequence) { writeU64(frame, frameSequenceOffset, sequence); }

std::uint64_t R::sequence(const Frame& frame) { return readU64(frame, frameSequenceOffset); }

std::uint32_t R::sampleCount(const Frame& frame) { return readU32(frame, frameCountOffset); }

float R::sample(const Frame& frame, std::size_t index)
{
    return std::bit_cast<float>(readU32(frame, frameSamplesOffset + 4 * index));
}

} // namespace ov
