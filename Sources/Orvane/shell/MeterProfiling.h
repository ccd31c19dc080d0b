#pragma once
// What the meter profile report ("--meter-profile") reads of a meter view:
// the meter pair view implements it beside being a widget, and the
// coordinator finds such views by walking its windows' widget trees.

#include <nlohmann/json.hpp>

namespace ov {

class MeterProfiling {
public:
    virtual ~MeterProfiling() = default;

    // The profile keys gathered since the last reset, as one JSON object.
    virtual nlohmann::json profileResult() const = 0;
    // Whether the view is the compact (popover) layout.
    virtual bool isCompact() const = 0;
    // Starts a new profile interval.
    virtual void resetProfile() = 0;
};

} // namespace ov
