#pragma once
// The two live level meters, "Microphone" (the captured input) and
// "Processed" (the cleaned output): each a horizontal bar with a peak
// marker, a short motion trail behind a moving edge, a name and a readout.
// The view reads the engine's MeterMailbox itself, 12 ms in the past, and
// smooths the readings with MeterBallistics and MeterTrail; it never gets
// levels from the service. Its clock runs only while the view can be seen
// and the mailbox is armed for a capture; otherwise it shows one still frame
// and costs nothing. Times are CLOCK_MONOTONIC seconds, the clock of
// MeterPacket::time. Main thread only.

#include "MeterBallistics.h"
#include "MeterTicker.h"
#include "MeterTrail.h"
// The profile report belongs to the shell, which prints it; this view is
// what it reports on.
#include "../shell/MeterProfiling.h"

#include <QBrush>
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QWindow;

namespace ov {

class MeterDisplayOptions;
class MeterMailbox;

class MeterPairView final : public QWidget, public MeterProfiling {
    Q_OBJECT

public:
    struct Options {
        // The one-line layout of the popover and the meter test.
        bool compact = false;
        // None: MeterDisplayOptions::desktop(). Not owned; outlives the view.
        MeterDisplayOptions* display = nullptr;
        // None: on with "--meter-profile" or the bundle identifier
        // "com.orvane.meter-tests".
        std::optional<bool> profile;
        // CLOCK_MONOTONIC seconds. Default: uptimeSeconds.
        std::function<double()> uptime;
    };

    static constexpr double sampleDelaySeconds = 0.012;
    static constexpr double labelIntervalSeconds = 0.2;
    static constexpr double redrawThresholdPoints = 0.08;
    static constexpr double warningPeakDB = -0.2;
    static constexpr double quietDB = -59.5;
    static constexpr std::size_t profileCapacity = 36000;
    // Width of each rounded end of a fill.
    static constexpr double capWidth = 2;

    MeterPairView(std::shared_ptr<MeterMailbox> mailbox, bool compact, QWidget* parent = nullptr);
    MeterPairView(std::shared_ptr<MeterMailbox> mailbox, Options options, QWidget* parent = nullptr);
    ~MeterPairView() override;
    MeterPairView(const MeterPairView&) = delete;
    MeterPairView& operator=(const MeterPairView&) = delete;

    // Starts, retunes or stops the clock: it runs while the view and its
    // window can be seen (shown, not minimised, exposed) and the mailbox is
    // armed; otherwise the view draws one still frame from the latest packet.
    void refreshClock();
    // Stops the clock; requestedFPS() reads 0.
    void shutdown();

    // MeterProfiling: the 17 profile keys, the compact flag, a new interval.
    nlohmann::json profileResult() const override;
    bool isCompact() const override { return compact_; }
    void resetProfile() override;

    // The frame rate the running clock was asked for; 0 while it is stopped.
    float requestedFPS() const { return requestedFPS_; }
    bool clockRunning() const { return clock_ != nullptr; }
    // The texts of the two readouts (0 "Microphone", 1 "Processed").
    QString readout(int index) const;
    // A motion trail was drawn in the last drawing.
    bool trailVisible() const { return trailVisible_; }

    // The bar rectangle of meter `index` in a view of `size`.
    static QRectF track(bool compact, QSizeF size, int index);
    // A readout: "Inactive" unarmed, "Waiting" while the envelope is not
    // fresh, "Quiet" at or below -59.5 dB, else the whole dB as "-12 dBFS".
    static QString readoutText(bool armed, bool fresh, double levelDB);
    // The frame rate for a screen's refresh rate (0 or less: unknown, read
    // as 60): at most 60, at most 30 when `slow`, at least 1.
    static float frameRate(double screenRate, bool slow);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bar {
        QRectF track;
        double fill = 0;
        QRectF streak;
        double streakOpacity = 0;
        bool streakRising = false;
        bool streakShown = false;
        QRectF peak;
        bool peakShown = false;
        bool peakWarning = false;
        // Drawn once per size and colour pass: the track, the fill's two
        // rounded ends, the division ticks and the contrast border.
        QPixmap under;
        std::array<QPixmap, 2> caps;
        QPixmap divisions;
        QPixmap border;
    };
    struct Colors {
        QColor ink;
        QColor peakInk;
        QColor warningInk;
        QColor trackBackground;
        std::array<QColor, 2> fillStart;
        std::array<QColor, 2> fillEnd;
        std::array<std::array<QBrush, 2>, 2> streakGradients;
        QColor division;
        QColor border;
        bool borderShown = false;
        QColor name;
        QColor secondary;
    };

    bool canRun() const;
    void watchWindow();
    void applyColors();
    void placeLabels();
    void prepareLayers();
    void renderLevels(double t);
    void updateLabels(double t, bool force);
    void frame();
    double now() const;
    QRegion levelsRegion() const;
    QRect scaleRegion() const;

    std::shared_ptr<MeterMailbox> mailbox_;
    bool compact_ = false;
    MeterDisplayOptions* display_ = nullptr;
    bool profile_ = false;
    std::function<double()> uptime_;
    std::uint64_t mailboxObserver_ = 0;

    std::unique_ptr<MeterTicker::Subscription> clock_;
    float requestedFPS_ = 0;
    QPointer<QWidget> watchedWindow_;
    QPointer<QWindow> watchedHandle_;

    MeterBallistics envelope_;
    std::array<MeterTrail, 2> trails_;
    std::array<Bar, 2> bars_;
    std::array<QLabel*, 2> names_{};
    std::array<QLabel*, 2> values_{};
    std::vector<std::pair<QRectF, QString>> scaleLabels_;
    double labelTime_ = 0;
    std::array<double, 4> lastDrawn_{-1, -1, -1, -1};
    std::optional<double> previousFrame_;
    bool trailVisible_ = false;
    bool reduceMotion_ = false;
    bool reduceTransparency_ = false;
    Colors colors_;

    // Profile.
    std::vector<double> frameIntervals_;
    std::vector<double> frameWork_;
    std::vector<double> renderWork_;
    std::vector<double> sourceAges_;
    std::int64_t commits_ = 0;
    std::int64_t newPackets_ = 0;
    std::int64_t heldPackets_ = 0;
    std::int64_t presentedMoving_ = 0;
    std::int64_t modelMoving_ = 0;
    std::int64_t presentationHolds_ = 0;
    std::uint64_t lastSequence_ = 0;
    std::optional<double> previousPresented_;
    std::optional<double> previousModel_;
    double maximumPresentedStep_ = 0;
};

} // namespace ov
