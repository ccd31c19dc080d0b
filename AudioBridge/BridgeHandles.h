#pragma once
// Owning handles for the bridge's C objects, so C++ never calls destroy by
// hand.

#include "ov_bridge.h"

#include <memory>

namespace ov {

struct RingDeleter {
    void operator()(ov_ring* ring) const { ov_ring_destroy(ring); }
};
struct BridgeDeleter {
    void operator()(ov_bridge* bridge) const { ov_bridge_destroy(bridge); }
};

using RingHandle = std::unique_ptr<ov_ring, RingDeleter>;
using BridgeHandle = std::unique_ptr<ov_bridge, BridgeDeleter>;

} // namespace ov
