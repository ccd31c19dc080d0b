#pragma once
// One block of timestamped mono 48 kHz audio, and its reference record: the
// binary form in which the application streams reference audio to the
// receiver helper's standard input.
//
// Record, little-endian, no padding, 24 + 4n bytes:
//   0  u32  magic 0x4F565246 ("OVRF"; bytes 46 52 56 4F on the wire)
//   4  u32  n, the sample count (1...8192 accepted)
//   8  u32  kind (1 or 2 accepted; 0 never travels)
//   12 u32  reserved, written 0, never checked
//   16 f64  time of the first sample (finite, > 0)
//   24 f32 x n  the samples (all finite)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ov {

struct TimedAudioBlock {
    // Kinds. Received audio is what the receiver recorded; it is refused on
    // the wire.
    static constexpr std::uint32_t received = 0;
    static constexpr std::uint32_t microphoneInput = 1;
    static constexpr std::uint32_t processedOutput = 2;

    static constexpr std::uint32_t magic = 0x4F565246;
    static constexpr std::size_t headerBytes = 24;
    static constexpr std::uint32_t maxSamples = 8192;
    // Every consumer assumes this spacing inside a block, whatever its kind.
    static constexpr double sampleRate = 48000.0;

    std::uint32_t kind = 0;
    // Host-clock seconds (ov_host_seconds) of the first sample.
    double time = 0;
    std::vector<float> samples;

    // The block's record. Writes any block unchanged, also an empty one or
    // one of more than 8192 samples (the reader refuses those).
    std::vector<std::uint8_t> encoded() const;
    // The record of a block given by its parts, without building the block.
    static std::vector<std::uint8_t> encode(std::uint32_t kind, double time, std::span<const float> samples);

    // Reads one record from `fd`, retrying interrupted and short reads.
    // Nothing at a clean end of the stream (end of file before the first
    // byte of a record). Throws VerificationError "Invalid reference packet"
    // (a header outside the rules above, or end of file right after a valid
    // header), "Truncated reference packet" (end of file inside the header
    // or the samples) or "Nonfinite reference"; the header is checked before
    // any memory for the samples is taken. A read(2) failure passes on as
    // std::system_error. Blocks the calling thread.
    static std::optional<TimedAudioBlock> read(int fd);
};

} // namespace ov
