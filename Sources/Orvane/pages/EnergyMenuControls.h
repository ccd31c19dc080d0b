#pragma once
// The energy row of the status item's popover: the compact sleep-timer
// controls and Keep Processing, or, while a guided quiet-stop check runs,
// its step ("Guided quiet-stop check · step 2 of 4") with "Cancel guided
// check"; then the whole-width "Energy & Away" button that opens the energy
// page. Both forms are kept and shown in turn, so that a sheet opened from
// the row keeps its parent. Refreshes once per event-loop pass after the
// service or the controller changed. Main thread only.

#include "RefreshScheduler.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace ov {

class AudioService;
class EnergyController;
class KeepProcessingControls;
class SleepTimerControls;

class EnergyMenuControls : public QWidget {
    Q_OBJECT

public:
    static inline const QString cancelMessage =
        QStringLiteral("Check canceled. Test timing cleared; original settings restored.");

    // `open` shows the energy page (and closes the popover).
    EnergyMenuControls(AudioService& audio, EnergyController& energy, std::function<void()> open,
                       QWidget* parent = nullptr);

    void refresh();

    SleepTimerControls* timer() const { return timer_; }
    KeepProcessingControls* keep() const { return keep_; }
    QWidget* controls() const { return controls_; }
    QWidget* checkRow() const { return check_; }
    QLabel* checkStep() const { return step_; }
    QPushButton* cancelCheckButton() const { return cancel_; }
    QToolButton* openButton() const { return open_; }

private:
    AudioService& audio_;
    EnergyController& energy_;
    std::function<void()> openPage_;
    RefreshScheduler scheduler_;
    QWidget* controls_;
    SleepTimerControls* timer_;
    KeepProcessingControls* keep_;
    QWidget* check_;
    QLabel* step_;
    QPushButton* cancel_;
    QToolButton* open_;
};

} // namespace ov
