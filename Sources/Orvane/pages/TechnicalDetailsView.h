#pragma once
// The technical readout in the settings page's Advanced card: the lines of
// TechnicalDetails in one selectable monospaced label (12 points, secondary
// tone), so that the figures can be copied together. It follows the
// telemetry's reports (about 5 per second while a route runs) and sets the
// text only when it changed, so an unchanged report costs no relayout.
// Main thread only.

#include "WrappingLabel.h"

namespace ov {

class AudioTelemetry;

class TechnicalDetailsView final : public WrappingLabel {
    Q_OBJECT

public:
    // `telemetry` must outlive the view.
    explicit TechnicalDetailsView(AudioTelemetry& telemetry, QWidget* parent = nullptr);

    void refresh();

private:
    AudioTelemetry& telemetry_;
};

} // namespace ov
