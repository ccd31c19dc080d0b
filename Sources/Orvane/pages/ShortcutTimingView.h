#pragma once
// Onset warnings and hold and release timings of push to process, from the
// engine's latest report: the late-shortcut warning whenever the report
// says the 40 ms onset reserve was exceeded, and, only when the report
// carries a hold-to-first-frame time, the group of timing lines. Figures
// print with one decimal in the C locale. It lives inside the processing
// card, whose column spaces its lines; with no line to show it is hidden.
// Main thread only.

#include "RefreshScheduler.h"
#include "WorkerSnapshot.h"

#include <QWidget>

#include <array>

namespace ov {

class AudioTelemetry;
class WrappingLabel;

class ShortcutTimingView : public QWidget {
    Q_OBJECT

public:
    static constexpr int lineCount = 6;

    // `telemetry` must outlive the view. `spacing` is the enclosing column's.
    ShortcutTimingView(AudioTelemetry& telemetry, int spacing, QWidget* parent = nullptr);

    void refresh();
    // The enclosing card shows the view only in push to process.
    void setActive(bool active);
    // The lines shown now, in order.
    QStringList shownLines() const;
    // Line `index` (0...5, in the order of `shownLines` when all show).
    WrappingLabel* line(int index) const { return lines_[std::size_t(index)]; }

private:
    AudioTelemetry& telemetry_;
    bool active_ = true;
    RefreshScheduler scheduler_;
    std::array<WrappingLabel*, lineCount> lines_{};
};

} // namespace ov
