#pragma once
// Whether recorded audio is the audio that was delivered, and how late it
// arrived: the delay and normalised correlation between two sequences of
// timestamped blocks, found by a coarse search at 8 kHz and a fine one at
// 48 kHz around its best lag. Plain loops over regular time grids (no FFT),
// so that gaps in either side (NaN grid points) are skipped exactly and
// every correlation keeps its minimum number of pairs.

#include "MatchResult.h"
#include "TimedAudioBlock.h"

#include <optional>
#include <span>

namespace ov::WaveformAnalysis {

// Searches delays of -50 ms to +500 ms (the fine stage may end up to
// 15/48 ms beyond either end) in the `candidates` loudest half-second
// windows of the reference. Nothing when no trustworthy match exists: an
// empty side, a span of 70 s or more, too short a reference, no loud
// enough window, too few overlapping points, a flat side or no positive
// correlation. Allocates the grids and the candidate list only. Any thread.
std::optional<MatchResult> match(std::span<const TimedAudioBlock> reference, std::span<const TimedAudioBlock> received,
                                 int candidates);

// The matcher on synthetic audio: a low-passed noise and its copy at 0.7
// times the level, 73.25 ms later, must match with a correlation above
// 0.99 and the delay within 0.05 ms; a silent copy must not match. Throws
// VerificationError "Known-delay waveform matcher" or "Silent receiver
// false match".
void selfTest();

} // namespace ov::WaveformAnalysis
