#pragma once
// The processing-mode control: the menu "Processing mode" with "Always On"
// and "Push to Process", the mode's description (not in the compact form of
// the popover), and in push to process the status line with its symbol and,
// while hold observation is not ready, the reason in orange with the button
// that asks for observation again. It reads everything from the service
// and changes only through its operations; a refused choice snaps back.
// Main thread only.

#include <QWidget>

#include "RefreshScheduler.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace ov {

class AudioService;
class WrappingLabel;

class ProcessingModePicker : public QWidget {
    Q_OBJECT

public:
    static inline const QString stoppedTitle = QStringLiteral("Stopped · Start to arm holds");
    static inline const QString enableTitle = QStringLiteral("Enable shortcut observation…");
    static inline const QString enableHelp
        = QStringLiteral("Requests only macOS Input Monitoring. Orvane observes key state without changing shortcuts.");

    // `audio` must outlive the picker.
    ProcessingModePicker(AudioService& audio, bool compact, QWidget* parent = nullptr);

    bool compact() const { return compact_; }
    // Pushes the service's values into the widgets; idempotent.
    void refresh();

    QComboBox* modeMenu() const { return mode_; }
    WrappingLabel* description() const { return description_; }
    // The symbol shown before the push-mode status line.
    const QString& statusSymbol() const { return statusSymbol_; }
    WrappingLabel* statusTitle() const { return statusTitle_; }
    WrappingLabel* issue() const { return issue_; }
    QPushButton* enableButton() const { return enable_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showSymbol(const QString& symbol);

    AudioService& audio_;
    bool compact_;
    RefreshScheduler scheduler_;
    QComboBox* mode_;
    WrappingLabel* description_;
    QWidget* status_;
    QLabel* statusIcon_;
    QString statusSymbol_;
    WrappingLabel* statusTitle_;
    WrappingLabel* issue_;
    QPushButton* enable_;
};

} // namespace ov
