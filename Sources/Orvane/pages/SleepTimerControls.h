#pragma once
// Sets, shows, extends and cancels the speech-aware sleep timer: the
// "Sleep timer · Off" / "Speech-aware timer" menu (Off, the four presets,
// "Custom duration…"), the time left, the hint lines and "Add 15 min" /
// "Cancel timer". The compact form of the popover leaves out the two hint
// lines. The timer lives in the energy controller; the controls carry out
// its operations and show what it publishes. The host refreshes them on
// the controller's and service's changes; every action refreshes at once.
// Main thread only.

#include "CustomTimerSheet.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;

namespace ov {

class AudioService;
class EnergyController;
class LinkButton;
class PullDownButton;
class WrappingLabel;

class SleepTimerControls : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<int, 4> presets {15, 30, 60, 120}; // minutes
    static inline const QString offKey = QStringLiteral("off");
    static inline const QString customKey = QStringLiteral("custom");

    // "15 minutes", "1 hour", "2 hours": whole hours from an hour on.
    static QString presetTitle(int minutes);
    // The menu key of a preset.
    static QString presetKey(int minutes) { return QString::number(minutes); }

    // `audio` (and its `energy`) must outlive the controls.
    SleepTimerControls(AudioService& audio, EnergyController& energy, bool compact, QWidget* parent = nullptr);

    void refresh();

    bool compact() const { return compact_; }
    // The custom-duration sheet while it is shown.
    CustomTimerSheet* sheet() const { return sheet_; }
    void openCustom();

    PullDownButton* menu() const { return menu_; }
    QLabel* remaining() const { return remaining_; }
    WrappingLabel* resumeHint() const { return resumeHint_; }
    WrappingLabel* dueLine() const { return due_; }
    WrappingLabel* speechAwareLine() const { return speechAware_; }
    QWidget* timerButtons() const { return buttons_; }
    QPushButton* addButton() const { return add_; }
    LinkButton* cancelButton() const { return cancel_; }

private:
    void choose(const QString& key);

    AudioService& audio_;
    EnergyController& energy_;
    bool compact_;
    PullDownButton* menu_;
    QLabel* remaining_;
    WrappingLabel* resumeHint_;
    WrappingLabel* due_;
    WrappingLabel* speechAware_;
    QWidget* buttons_;
    QPushButton* add_;
    LinkButton* cancel_;
    QPointer<CustomTimerSheet> sheet_;
};

} // namespace ov
