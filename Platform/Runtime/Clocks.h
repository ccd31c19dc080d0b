#pragma once
// The process's clocks. Never subtract times of different clocks.

#include <cstdint>
#include <string>

namespace ov {

// Seconds on CLOCK_MONOTONIC: the system uptime of the service and engine
// logic, and the host time of audio timestamps (see ov_host_seconds).
double uptimeSeconds();

// Seconds on CLOCK_BOOTTIME: keeps counting through system sleep; the energy
// rules' continuous clock.
double continuousSeconds();

// Wall-clock seconds since the Unix epoch; only dates records.
double wallSeconds();

// ISO 8601 internet date-time in UTC to the second: "2026-12-19T03:43:29Z".
std::string isoDate(double wallSecondsSinceEpoch);

} // namespace ov
