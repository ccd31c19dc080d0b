#pragma once
// Paired-levels mode: a physical microphone (built-in or USB) and the
// private microphone recorded side by side as two independent capture
// clients, with their levels, silence and near-full-scale counts and
// timestamp continuity every tenth of a second and at the end. It compares
// nothing itself, never asks for the permission and changes no device.

#include "MicrophonePermission.h"
#include "ReceiverLines.h"

#include <string>

namespace ov::PairedLevelObservation {

// Runs for `seconds` clamped to 5...120 (NaN as 5): "PAIRED_READY ",
// "PAIRED " lines and the final "PAIRED_END " line. Throws
// VerificationError for a missing permission, a device of the wrong kind
// or one that cannot be opened, or a final line that cannot be written;
// both inputs are released on every path.
void run(const std::string& uid, double seconds, const MicrophonePermission& permission, ReceiverLines& lines);

} // namespace ov::PairedLevelObservation
