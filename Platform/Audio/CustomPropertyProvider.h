#pragma once
// Serves a device's custom data properties (four-char selectors in the
// global scope, such as a driver's 'ovIn' or 'ovFr') on behalf of a
// simulated device. The simulated system owns the standard properties of
// the device and forwards every selector the provider claims to it.

#include "StatusCodes.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ov {

class CustomPropertyProvider {
public:
    // Announces that one of the provider's properties changed; the host then
    // calls the listeners registered for that selector on the device. Any
    // thread; never call it while holding a lock the provider's own read or
    // write takes.
    using ChangeNotifier = std::function<void(std::uint32_t selector)>;

    virtual ~CustomPropertyProvider() = default;

    // True for every selector this provider serves (global scope).
    virtual bool hasProperty(std::uint32_t selector) const = 0;
    // True when the property can be written.
    virtual bool isSettable(std::uint32_t selector) const = 0;
    // Reads one property's data object. `qualifier` carries the caller's
    // optional qualifier bytes. Called without any lock of the host held;
    // may block (a driver may take its time).
    virtual ov_status read(
        std::uint32_t selector, std::span<const std::uint8_t> qualifier, std::vector<std::uint8_t>& bytes)
        = 0;
    // Writes one property's data object; 0 when accepted. Same threading
    // as read().
    virtual ov_status write(std::uint32_t selector, std::span<const std::uint8_t> bytes) = 0;

    // The host calls attached() once the device carrying the provider is
    // attached, and detached() when another provider replaces it or the host
    // goes away; no new read or write starts after detached() (one already
    // running may still finish). A provider serves a device that vanishes
    // and returns without being told: the host answers for an unlisted
    // device itself.
    virtual void attached(ChangeNotifier) { }
    virtual void detached() { }
};

} // namespace ov
