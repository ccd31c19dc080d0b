#pragma once
// The guided quiet-stop check at the top of the energy page. A header
// ("Check your quiet stop", "Step <n> of 4" while a check runs) over one
// of three sections: the introduction with "Start guided check" before
// any check; while a check runs the step's title, countdown, progress bar,
// caption, instruction, status and help lines with "Retry check" and
// "Cancel" (Escape); afterwards the result with its lines, the processing
// line or "Resume processing", and "Retry check". The check belongs to the
// energy controller; the card shows its published state and carries out
// the four actions. Whether Resume may be pressed is decided at every
// refresh from the controller's rule, never kept. The energy page
// refreshes the card. Main thread only.

#include "Card.h"
#include "TimerCheckFlow.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ov {

class AudioService;
class EnergyController;
class MintButton;
class SymbolLabel;
class WrappingLabel;

class TimerCheckCard : public Card {
    Q_OBJECT

public:
    static inline const QString cancelMessage =
        QStringLiteral("Check canceled. Test timing cleared; original settings restored.");

    // The step shown for a phase: speak 1, pause 2, speak again 3, the quiet
    // step and its confirmation 4; 0 outside a check.
    static int step(TimerCheckFlow::Phase phase);
    // The step's title, its progress total in seconds (none: no bar) and
    // caption (empty: none), and the instruction.
    static QString title(TimerCheckFlow::Phase phase);
    static std::optional<double> total(const TimerCheckFlow& flow);
    static QString caption(TimerCheckFlow::Phase phase);
    static QString instruction(const TimerCheckFlow& flow);
    // The status line of a running check.
    static QString statusLine(const TimerCheckFlow& flow, bool timerDue);
    // The countdown's accessibility label: "6 seconds of observed speech remaining".
    static QString countdownLabel(const TimerCheckFlow& flow);

    TimerCheckCard(AudioService& audio, EnergyController& energy, QWidget* parent = nullptr);

    void refresh();

    QLabel* stepLabel() const { return step_; }
    QWidget* introduction() const { return intro_; }
    QWidget* activeSection() const { return active_; }
    QWidget* resultSection() const { return result_; }
    MintButton* startButton() const { return start_; }
    WrappingLabel* introReason() const { return introReason_; }
    QLabel* phaseTitle() const { return title_; }
    QLabel* countdown() const { return countdown_; }
    QProgressBar* progress() const { return progress_; }
    WrappingLabel* captionLine() const { return caption_; }
    WrappingLabel* instructionLine() const { return instruction_; }
    WrappingLabel* status() const { return status_; }
    WrappingLabel* message() const { return message_; }
    SymbolLabel* help() const { return help_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* cancelButton() const { return cancel_; }
    SymbolLabel* resultTitle() const { return resultTitle_; }
    WrappingLabel* resultMessage() const { return resultMessage_; }
    WrappingLabel* observedLine() const { return observed_; }
    WrappingLabel* deliveryLine() const { return delivery_; }
    SymbolLabel* processingLine() const { return processing_; }
    QWidget* pausedRow() const { return paused_; }
    MintButton* resumeButton() const { return resume_; }
    QPushButton* resultRetryButton() const { return resultRetry_; }
    WrappingLabel* resultReason() const { return resultReason_; }

private:
    void refreshActive(const TimerCheckFlow& flow);
    void refreshResult(const TimerCheckFlow& flow);

    AudioService& audio_;
    EnergyController& energy_;
    QLabel* step_;
    QWidget* intro_;
    MintButton* start_;
    WrappingLabel* introReason_;
    QWidget* active_;
    QLabel* title_;
    QLabel* countdown_;
    QProgressBar* progress_;
    WrappingLabel* caption_;
    WrappingLabel* instruction_;
    WrappingLabel* status_;
    WrappingLabel* message_;
    SymbolLabel* help_;
    QPushButton* retry_;
    QPushButton* cancel_;
    QWidget* result_;
    SymbolLabel* resultTitle_;
    WrappingLabel* resultMessage_;
    WrappingLabel* observed_;
    WrappingLabel* delivery_;
    SymbolLabel* processing_;
    QWidget* paused_;
    MintButton* resume_;
    QPushButton* resultRetry_;
    WrappingLabel* resultReason_;
};

} // namespace ov
