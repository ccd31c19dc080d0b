/*
 * Converts the result to and from JSON through functions that nlohmann finds by name and argument
 * type.
 */
#include "MatchResult.h"

#include <nlohmann/json.hpp>

namespace ov {

void to_json(nlohmann::json& json, const MatchResult& result)
{
    json = nlohmann::json {
        { "correlation", result.correlation },
        { "delayMS", result.delayMS },
        { "referenceRMS", result.referenceRMS },
    };
}

void from_json(const nlohmann::json& json, MatchResult& result)
{
    // A throw at a later key leaves earlier fields overwritten.
    result.correlation = json.at("correlation").get<double>();
    result.delayMS = json.at("delayMS").get<double>();
    result.referenceRMS = json.at("referenceRMS").get<double>();
}

} // namespace ov
