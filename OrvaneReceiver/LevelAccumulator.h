#pragma once
// Level of a run of samples: count, sum of squares (each square in single
// precision, summed in double) and the largest magnitude.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

namespace ov {

struct LevelAccumulator {
    std::int64_t samples = 0;
    double sumOfSquares = 0;
    float peak = 0;

    void add(float x)
    {
        ++samples;
        sumOfSquares += double(x * x);
        if (std::abs(x) > peak)
            peak = std::abs(x);
    }

    // {"peakAmplitude", "peakDBFS", "rmsDBFS", "samples"}; silence and an
    // empty accumulator give -160 dBFS for both levels.
    nlohmann::json json() const;
};

} // namespace ov
