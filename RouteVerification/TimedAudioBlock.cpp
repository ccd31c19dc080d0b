/*
 * Turns a block of timestamped samples into one contiguous byte record and back. Encoding appends
 * header and samples to a buffer sized beforehand; decoding takes the header and then the samples
 * from a descriptor and returns a block only when both pass their checks. The put and get helpers
 * mirror each other and fix the byte order. Decoding does not search for the magic, so a call must
 * start at a record boundary, and after an exception the descriptor may stand inside a record.
 */
#include "TimedAudioBlock.h"

#include "VerificationError.h"

#include <poll.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <system_error>

namespace ov {

namespace {

// Appends the lowest byte first whatever the host's order: 480, or 0x1E0, becomes E0 01 00 00.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putU64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t getU32(const std::uint8_t* bytes)
{
    // Widening each byte before its shift keeps a top byte of 0x80 or more out of signed
    // arithmetic.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
        | std::uint32_t(bytes[3]) << 24;
}

std::uint64_t getU64(const std::uint8_t* bytes)
{
    return std::uint64_t(getU32(bytes)) | std::uint64_t(getU32(bytes + 4)) << 32;
}

// Reads until `count` bytes are in `into` or the stream ends; returns how
// many arrived. An interrupted read is retried; a descriptor that someone
// made non-blocking is waited on rather than taken for a failure.
std::size_t readFully(int fd, std::uint8_t* into, std::size_t count)
{
    std::size_t collected = 0;
    while (collected < count) {
        const ssize_t got = ::read(fd, into + collected, count - collected);
        if (got > 0) {
            collected += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Sleeps without a time limit until the descriptor has something to report. The result
            // of poll can be ignored because the next read finds the data, the end or the error by
            // itself.
            pollfd wait { fd, POLLIN, 0 };
            (void)::poll(&wait, 1, -1);
            continue;
        }
        throw std::system_error(errno, std::generic_category(), "Reference stream read failed");
    }
    return collected;
}

// The exact read of the record format: nothing at all is a clean end,
// anything between nothing and everything is a cut record.
bool readExactly(int fd, std::uint8_t* into, std::size_t count)
{
    const std::size_t got = readFully(fd, into, count);
    if (got == 0)
        return false;
    if (got < count)
        throw VerificationError("Truncated reference packet");
    return true;
}

} // namespace

std::vector<std::uint8_t> TimedAudioBlock::encode(std::uint32_t kind, double time, std::span<const float> samples)
{
    std::vector<std::uint8_t> out;
    out.reserve(headerBytes + 4 * samples.size());
    putU32(out, magic);
    putU32(out, static_cast<std::uint32_t>(samples.size()));
    putU32(out, kind);
    putU32(out, 0);
    putU64(out, std::bit_cast<std::uint64_t>(time));
    if constexpr (std::endian::native == std::endian::little) {
        // The samples' memory is already the record's byte order.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
        out.insert(out.end(), bytes, bytes + samples.size_bytes());
    } else {
        for (const float sample : samples)
            putU32(out, std::bit_cast<std::uint32_t>(sample));
    }
    return out;
}

std::vector<std::uint8_t> TimedAudioBlock::encoded() const { return encode(kind, time, samples); }

std::optional<TimedAudioBlock> TimedAudioBlock::read(int fd)
{
    std::uint8_t header[headerBytes];
    if (!readExactly(fd, header, sizeof header))
        return std::nullopt;

    const std::uint32_t count = getU32(header + 4);
    TimedAudioBlock block;
    block.kind = getU32(header + 8);
    block.time = std::bit_cast<double>(getU64(header + 16));
    // The isfinite test is needed beside the comparison, since NaN <= 0 is false. The upper limit
    // on count caps the body below at 32768 bytes.
    if (getU32(header) != magic || count == 0 || count > maxSamples
        || (block.kind != microphoneInput && block.kind != processedOutput) || !std::isfinite(block.time)
        || block.time <= 0)
        throw VerificationError("Invalid reference packet");

    std::vector<std::uint8_t> body(std::size_t(count) * 4);
    // count is at least 1 here, so false can only mean that the stream ended after the header,
    // which is an error and not a clean end.
    if (!readExactly(fd, body.data(), body.size()))
        throw VerificationError("Invalid reference packet");

    block.samples.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float sample = std::bit_cast<float>(getU32(body.data() + 4 * std::size_t(i)));
        if (!std::isfinite(sample))
            throw VerificationError("Nonfinite reference");
        block.samples[i] = sample;
    }
    return block;
}

} // namespace ov
