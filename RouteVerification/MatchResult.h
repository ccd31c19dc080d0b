#pragma once
// The outcome of a trusted waveform match, and its JSON object.

#include <nlohmann/json_fwd.hpp>

namespace ov {

struct MatchResult {
    // Pearson correlation at the best fine lag: above 0, at most 1 up to
    // rounding.
    double correlation = 0;
    // Milliseconds by which the received audio lags the reference on the
    // common host clock; positive means later.
    double delayMS = 0;
    // Root mean square of the reference window that gave the match, linear
    // full scale.
    double referenceRMS = 0;

    friend bool operator==(const MatchResult&, const MatchResult&) = default;
};

// {"correlation": ..., "delayMS": ..., "referenceRMS": ...}. Decoding needs
// all three keys with numbers and throws nlohmann::json::exception
// otherwise.
void to_json(nlohmann::json& json, const MatchResult& result);
void from_json(const nlohmann::json& json, MatchResult& result);

} // namespace ov
