#pragma once
// The sheet of "Custom duration…": a new window-modal dialog at every
// opening, 380 wide, that starts from the saved custom duration (so an
// edit that was cancelled is forgotten), takes the minutes typed in the
// user's locale or stepped with the arrows (1 to 1440), and on "Set
// speech-aware timer" (Return) stores the minutes as the custom duration,
// arms the timer and closes, also when the controller refused the timer.
// "Cancel" (Escape) only closes. Deletes itself when closed. Main thread
// only.

#include "RefreshScheduler.h"

#include <QDialog>

#include <optional>

class QLineEdit;
class QPushButton;

namespace ov {

class AudioService;
class EnergyController;
class MintButton;
class Stepper;
class WrappingLabel;

class CustomTimerSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 380;
    static constexpr int padding = 28;
    static constexpr int spacing = 20;

    // `parent` is the window the sheet belongs to (it stays modal to it).
    CustomTimerSheet(AudioService& audio, EnergyController& energy, QWidget* parent);

    // The minutes being edited; nothing while the field holds no number.
    std::optional<int> minutes() const { return minutes_; }

    QLineEdit* field() const { return field_; }
    Stepper* stepper() const { return stepper_; }
    MintButton* setButton() const { return set_; }
    QPushButton* cancelButton() const { return cancel_; }
    WrappingLabel* quietLine() const { return quiet_; }

    // Enables Set from the service's state and the minutes.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void load();
    void display(std::optional<int> minutes);
    void typed(const QString& text);
    void stepped(int value);
    void set();

    AudioService& audio_;
    EnergyController& energy_;
    std::optional<int> minutes_;
    QLineEdit* field_;
    Stepper* stepper_;
    WrappingLabel* quiet_;
    QPushButton* cancel_;
    MintButton* set_;
    RefreshScheduler scheduler_;
};

} // namespace ov
