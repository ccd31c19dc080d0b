#pragma once
// The frame clock of the meter views. Views that run at the same rate share
// one precise timer, so two or three visible meters cost one wake-up per
// frame instead of one each. Main thread only.

#include <functional>
#include <memory>

namespace ov {

class MeterTicker final {
public:
    using Frame = std::function<void()>;

    // Calls `frame` at about `rate` frames per second until the returned
    // subscription is dropped.
    class Subscription;
    static std::unique_ptr<Subscription> subscribe(float rate, Frame frame);
};

class MeterTicker::Subscription {
public:
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    friend class MeterTicker;
    Subscription(int interval, std::uint64_t id) : interval_(interval), id_(id) {}
    int interval_;
    std::uint64_t id_;
};

} // namespace ov
