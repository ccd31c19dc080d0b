#pragma once
// Switches every meter view between today's meter motion and the older one
// of build 11, for side-by-side comparison: the View menu's comparison item
// (only with "--meter-profile") flips it, and each view then restarts its
// profile and re-evaluates its clock. Main thread only.

#include <QObject>

#include <string_view>

namespace ov {

class MeterMotionMode final : public QObject {
    Q_OBJECT

public:
    // The name under which the change is announced.
    static constexpr std::string_view changedName = "Orvane.meterMotionComparison";

    // False at start.
    static bool legacy();
    // Flips legacy() and announces changed().
    static void toggle();
    // The object whose changed() signal announces every flip.
    static MeterMotionMode& notifier();

signals:
    void changed();

private:
    MeterMotionMode() = default;
    bool legacy_ = false;
};

} // namespace ov
