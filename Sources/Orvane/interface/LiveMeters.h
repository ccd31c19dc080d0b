#pragma once
// The live-levels block shared by the popover, the dashboard and the Test
// My Mic window: an optional "Live levels" header, the meter pair view over
// the engine's meter mailbox, and the overload warning under it. The meters
// redraw from their own clock; engine reports only show or hide the
// warning, so the meter view is never rebuilt. Main thread only.

#include <QWidget>

class QLabel;

namespace ov {

class AudioTelemetry;
class MeterPairView;

// The warning under the meters while the microphone signal is close to
// clipping: an orange "Input near overload" line and, unless compact, the
// advice under it. Shows nothing otherwise.
class MeterOverloadWarning final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* label = "Input near overload";
    static constexpr const char* accessibleLabel = "Input near overload. Capture may already be distorted.";
    static constexpr const char* advice =
        "Move back or off-axis and lower the microphone\u2019s input gain. Digital limiting cannot repair "
        "capture clipping. A pop filter helps with breath blasts.";

    MeterOverloadWarning(AudioTelemetry& telemetry, bool compact, QWidget* parent = nullptr);

    bool showsAdvice() const { return advice_ != nullptr; }

    // Shown exactly while the latest engine report says the input overloads.
    void refresh();

private:
    AudioTelemetry& telemetry_;
    QLabel* advice_ = nullptr;
};

class LiveMeters final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* helpText =
        "30 ms rolling RMS, refreshed every 10 ms \u00b7 \u221260 to 0 dBFS. Thin marker: sample peak, held 250 "
        "ms. Not a loudness or true-peak meter.";

    // The meter view's height: 52 compact, 106 dense, 126 otherwise.
    static int meterHeight(bool compact, bool dense);

    LiveMeters(AudioTelemetry& telemetry, bool compact, bool embedded, bool dense, QWidget* parent = nullptr);

    MeterPairView& meters() const { return *meters_; }
    MeterOverloadWarning& warning() const { return *warning_; }
    // The "Live levels" header row; null when compact.
    QWidget* header() const { return header_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool backed_ = false;
    QWidget* header_ = nullptr;
    MeterPairView* meters_ = nullptr;
    MeterOverloadWarning* warning_ = nullptr;
};

} // namespace ov
