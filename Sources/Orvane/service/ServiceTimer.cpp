/*
 * Implements the service timer with a repeating QTimer that starts on construction and stops when
 * its owner destroys it.
 */
#include "ServiceTimer.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ov {

namespace {

class QtServiceTimer final : public ServiceTimer {
public:
    QtServiceTimer(double intervalSeconds, double toleranceSeconds, std::function<void()> fire)
    {
        // Rounding up keeps a tiny positive interval from becoming 0 ms: 0.0004 s gives 1 ms.
        const double ms = std::ceil(std::max(intervalSeconds, 0.0) * 1000.0);
        // The cap comes before the cast, since converting a double beyond the range of int is
        // undefined.
        const int intervalMs = static_cast<int>(std::min(ms, 86'400'000.0)); // at most one day
        // For a 1 s interval the limit is 0.05 s.
        const bool coarse = toleranceSeconds >= 0.05 * intervalSeconds;
        timer_.setTimerType(coarse ? Qt::CoarseTimer : Qt::PreciseTimer);
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fire));
        timer_.start();
    }

private:
    QTimer timer_;
};

} // namespace

std::unique_ptr<ServiceTimer> makeQtServiceTimer(double intervalSeconds, double toleranceSeconds,
                                                     std::function<void()> fire)
{
    return std::make_unique<QtServiceTimer>(intervalSeconds, toleranceSeconds, std::move(fire));
}

} // namespace ov
