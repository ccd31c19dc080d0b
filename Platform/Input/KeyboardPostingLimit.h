#pragma once
// How fast a keyboard tap may hand events to the main queue. People make a
// few dozen key changes a second, autorepeat included; a device that sends
// far more (a broken one, or any program with /dev/uinput) must not fill
// the main queue without bound or keep the main thread busy. So the tap
// reads its keyboards only while this limit allows: a token bucket of
// `eventsPerSecond` with room for `burst`, and no more than `maxWaiting`
// events posted and not yet delivered. While it waits, the kernel's buffer
// of the flooding device overflows and the reader later compares the keys
// with the device's real state (SYN_DROPPED), so a release is never lost
// for good, only reported late.

#include <cstddef>

namespace ov {

class KeyboardPostingLimit {
public:
    struct Rule {
        double eventsPerSecond = 500.0;
        double burst = 200.0;
        std::size_t maxWaiting = 256;
        // How soon to look again while the main queue is full.
        double recheckSeconds = 0.01;
    };

    explicit KeyboardPostingLimit(Rule rule);
    KeyboardPostingLimit()
        : KeyboardPostingLimit(Rule {})
    {
    }

    // Seconds from `now` until the tap may read its keyboards again; 0 when
    // it may now. `waiting`: events posted and not yet delivered.
    double pause(double now, std::size_t waiting);
    // One event was posted. Records already read are always posted, so the
    // budget may go into debt, paid before the next read.
    void posted(double now);

private:
    void refill(double now);

    Rule rule_;
    double tokens_;
    double refilledAt_;
    bool started_ = false;
};

} // namespace ov
