#pragma once
// What the status icon and the popover show. The audio service chooses the
// value; the shell and the views show it.

#include <array>
#include <string_view>

namespace ov {

enum class ProcessingPresentation { inactive, standby, activating, processing, releaseTail, unavailable, bypassed, setup };

inline constexpr std::array<ProcessingPresentation, 8> allProcessingPresentations{
    ProcessingPresentation::inactive,    ProcessingPresentation::standby,     ProcessingPresentation::activating,
    ProcessingPresentation::processing,  ProcessingPresentation::releaseTail, ProcessingPresentation::unavailable,
    ProcessingPresentation::bypassed,    ProcessingPresentation::setup};

// The three looks of the status icon.
enum class StatusIconState { inactive, processing, bypassed };

// The status-icon state for a presentation: only processing and bypassed
// have a look of their own.
constexpr StatusIconState icon(ProcessingPresentation p)
{
    switch (p) {
    case ProcessingPresentation::processing:
        return StatusIconState::processing;
    case ProcessingPresentation::bypassed:
        return StatusIconState::bypassed;
    default:
        return StatusIconState::inactive;
    }
}

// The printed form of an icon state: its case name.
constexpr std::string_view name(StatusIconState s)
{
    constexpr std::array<std::string_view, 3> names{"inactive", "processing", "bypassed"};
    return names[static_cast<std::size_t>(s)];
}

constexpr std::string_view name(ProcessingPresentation p)
{
    constexpr std::array<std::string_view, 8> names{"inactive",    "standby",     "activating", "processing",
                                                    "releaseTail", "unavailable", "bypassed",   "setup"};
    return names[static_cast<std::size_t>(p)];
}

} // namespace ov
