#pragma once
// Makes the start at launch happen at most once per process.

namespace ov {

struct LaunchProcessingPolicy {
    bool handled = false;
};

} // namespace ov
