#pragma once
// The service's repeating timers (the 1 s refresh and the 0.25 s settling
// timer) behind a factory, so that tests fire them by hand instead of
// waiting. Destroying a timer stops it; its callback is never called after
// that. Main thread only.

#include <functional>
#include <memory>

namespace ov {

class ServiceTimer {
public:
    virtual ~ServiceTimer() = default;
};

// Makes a started timer that calls `fire` every `intervalSeconds`, allowed to
// run late by up to `toleranceSeconds` (so that wake-ups can be coalesced).
using ServiceTimerFactory = std::function<std::unique_ptr<ServiceTimer>(
    double intervalSeconds, double toleranceSeconds, std::function<void()> fire)>;

// A QTimer on the thread's Qt event loop. A plain QTimer keeps firing while
// a menu or a modal dialog runs its own nested event loop, which is what the
// refresh needs. A tolerance of at least 5 % of the interval makes it a
// coarse timer (Qt aligns coarse timers within 5 %, 50 ms on 1 s).
std::unique_ptr<ServiceTimer> makeQtServiceTimer(double intervalSeconds, double toleranceSeconds,
                                                     std::function<void()> fire);

} // namespace ov
