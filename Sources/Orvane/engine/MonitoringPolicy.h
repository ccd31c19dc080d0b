#pragma once
// Whether an output may carry Listen Live.

#include "AudioDevice.h"

#include <ostream>

namespace ov {

enum class MonitorEligibility {
    headphones, // a known headphone output; Listen Live may start at once
    needsConfirmation, // a physical output that may be headphones; the user confirms
    notAllowed, // never used for Listen Live
};

void PrintTo(MonitorEligibility eligibility, std::ostream* out);

namespace MonitoringPolicy {

MonitorEligibility classify(const AudioDevice& device);

} // namespace MonitoringPolicy

} // namespace ov
