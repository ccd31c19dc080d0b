#include "LevelAccumulator.h"

#include <algorithm>

namespace ov {

nlohmann::json LevelAccumulator::json() const
{
    // Floors of 1e-16 (mean square) and 1e-8 (peak): -160 dBFS.
    const double meanSquare = sumOfSquares / double(std::max<std::int64_t>(samples, 1));
    return {
        { "samples", samples },
        { "peakAmplitude", double(peak) },
        { "rmsDBFS", 10 * std::log10(std::max(meanSquare, 1e-16)) },
        { "peakDBFS", 20 * std::log10(std::max(double(peak), 1e-8)) },
    };
}

} // namespace ov
