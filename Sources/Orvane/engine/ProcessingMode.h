#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

// Processing always, or only while a hold shortcut is held.
enum class ProcessingMode { alwaysOn, pushToProcess };

inline constexpr std::array<ProcessingMode, 2> allProcessingModes{ProcessingMode::alwaysOn,
                                                                   ProcessingMode::pushToProcess};

// Stored and encoded as its raw text.
inline std::string_view rawValue(ProcessingMode mode)
{
    return mode == ProcessingMode::alwaysOn ? "alwaysOn" : "pushToProcess";
}

// Any other text makes no value; the reader chooses its fallback.
inline std::optional<ProcessingMode> processingModeFromRaw(std::string_view raw)
{
    if (raw == "alwaysOn")
        return ProcessingMode::alwaysOn;
    if (raw == "pushToProcess")
        return ProcessingMode::pushToProcess;
    return std::nullopt;
}

} // namespace ov
