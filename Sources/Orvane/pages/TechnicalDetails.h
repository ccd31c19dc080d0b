#pragma once
// The technical readout of the settings page's Advanced card: the engine's
// latest report as nine or ten lines of figures. Pure: no Qt, the same text
// whatever locale the process runs under.

#include "WorkerSnapshot.h"

#include <string>
#include <vector>

namespace ov {

struct TechnicalDetails {
    // Levels in dBFS: 20·log10 of the level, a level of 0.0001 or less
    // (silence included) reading -80.
    static double decibels(float level);
    // The lines in order; the headphone line only while Listen Live is on.
    static std::vector<std::string> lines(const WorkerSnapshot& snapshot);
    // The lines joined by line breaks.
    static std::string text(const WorkerSnapshot& snapshot);
};

} // namespace ov
