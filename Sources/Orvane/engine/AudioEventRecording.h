#pragma once
// Everything that records events holds one of these and gets it injected.

#include <map>
#include <string>

namespace ov {

using EventFields = std::map<std::string, std::string>;

class AudioEventRecording {
public:
    virtual ~AudioEventRecording() = default;
    // Safe from any thread except the audio callbacks (it allocates).
    // Never blocks on file work and never fails towards the caller.
    virtual void record(const std::string& event, const EventFields& fields) = 0;
};

} // namespace ov
