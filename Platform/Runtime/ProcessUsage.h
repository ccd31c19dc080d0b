#pragma once
// What the process itself costs: its processor time and its resident
// memory, for the self test's benchmark and the meter test's report.

#include <optional>

namespace ov {

// User plus system processor time of the whole process, seconds (whole
// seconds plus microseconds / 1e6).
double processorSeconds();

// Resident memory in MiB from /proc/self/statm; nothing when the file
// cannot be read in full.
std::optional<double> residentMiB();

} // namespace ov
