#pragma once
// A keyboard for tests: the test sets the permission, the modifiers held and
// whether installation is refused, and sends events by hand. Delivery is
// synchronous. Taps stay reachable after removal so that a test can play a
// late callback of an old tap.

#include "KeyboardEventSource.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace ov {

class FakeKeyboardEventSource final : public KeyboardEventSource {
public:
    FakeKeyboardEventSource();
    ~FakeKeyboardEventSource() override;

    bool permission = true;
    // What requestPermission() answers (and then keeps as `permission`).
    bool grantOnRequest = false;
    bool refuseInstall = false;
    // The modifiers every new and live tap reports as held.
    std::uint64_t heldFlags = 0;
    // Whether a keyboard that can send Fn is attached (every live tap).
    bool fnKeyboard = true;

    bool permissionGranted() const override { return permission; }
    bool requestPermission() override;
    std::unique_ptr<KeyboardTap> install(KeyboardTapHandlers handlers) override;

    int permissionRequests() const { return permissionRequests_; }
    // Taps installed so far, removed ones included.
    std::size_t installs() const;
    // Whether the latest tap is still installed.
    bool installed() const;

    // Delivers to the latest tap, removed or not (a removed tap's late
    // callback is what the observer must ignore).
    void send(const KeyboardEvent& event);
    // Delivers to tap `index` (0 is the first installed).
    void sendTo(std::size_t index, const KeyboardEvent& event);
    // The latest tap stops observing and says so.
    void disable();
    // The latest tap stops observing without saying so.
    void disableSilently();

    struct TapRecord;

private:
    int permissionRequests_ = 0;
    std::vector<std::shared_ptr<TapRecord>> taps_;
};

} // namespace ov
