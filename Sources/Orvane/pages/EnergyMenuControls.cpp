/*
 * Shows one of two ready-built forms above a button that stays in place: the timer and keep
 * controls, or the step and cancel button of a guided check. Whether the controller holds a saved
 * check policy picks the form. Observed changes go through the scheduler to refresh(), which
 * switches the visibility first and then updates the form on show.
 */
#include "EnergyMenuControls.h"

#include "AudioService.h"
#include "EnergyController.h"
#include "EnergyObservation.h"
#include "Fonts.h"
#include "KeepProcessingControls.h"
#include "PullDownButton.h"
#include "SleepTimerControls.h"
#include "SymbolIcons.h"
#include "TimerCheckCard.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ov {

namespace {

constexpr int spacing = 9;
constexpr int symbolSide = 15; // px, beside the 13 pt title

} // namespace

EnergyMenuControls::EnergyMenuControls(AudioService& audio, EnergyController& energy, std::function<void()> open,
                                       QWidget* parent)
    : QWidget(parent), audio_(audio), energy_(energy), openPage_(std::move(open)),
      scheduler_(this, [this] { refresh(); })
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    controls_ = new QWidget(this);
    auto* controlsColumn = new QVBoxLayout(controls_);
    controlsColumn->setContentsMargins(0, 0, 0, 0);
    controlsColumn->setSpacing(spacing);
    timer_ = new SleepTimerControls(audio_, energy_, true, controls_);
    keep_ = new KeepProcessingControls(audio_, energy_, controls_);
    controlsColumn->addWidget(timer_);
    controlsColumn->addWidget(keep_);
    column->addWidget(controls_);

    check_ = new QWidget(this);
    auto* checkColumn = new QVBoxLayout(check_);
    checkColumn->setContentsMargins(0, 0, 0, 0);
    checkColumn->setSpacing(spacing);
    step_ = new QLabel(check_);
    step_->setTextFormat(Qt::PlainText);
    step_->setFont(Fonts::system(12, QFont::Medium));
    cancel_ = new QPushButton(QStringLiteral("Cancel guided check"), check_);
    cancel_->setAutoDefault(false);
    checkColumn->addWidget(step_);
    checkColumn->addWidget(cancel_, 0, Qt::AlignLeading);
    column->addWidget(check_);

    open_ = new QToolButton(this);
    // Qt reads a single '&' as a mnemonic marker.
    open_->setText(PullDownButton::escaped(QStringLiteral("Energy & Away")));
    // An accessible name has no mnemonics, so the '&' is given plain here.
    open_->setAccessibleName(QStringLiteral("Energy & Away"));
    open_->setAutoRaise(true);
    open_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    open_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SymbolIcons::attach(open_, QStringLiteral("moon.stars"), symbolSide);
    column->addWidget(open_);

    connect(cancel_, &QPushButton::clicked, this, [this] {
        energy_.cancelTimerCheck(cancelMessage.toStdString());
        // Refreshes directly, so the row follows the cancellation without waiting for the
        // scheduler.
        refresh();
    });
    connect(open_, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a missing callback makes the button do
        // nothing.
        if (openPage_)
            openPage_();
    });
    observeEnergyViews(audio_, this, [this] { scheduler_.schedule(); });
    // Neither form has been hidden so far; this first pass hides the one that does not apply.
    refresh();
}

void EnergyMenuControls::refresh()
{
    const bool checking = energy_.savedCheckPolicy().has_value();
    // isHidden() tells whether the widget itself was hidden, whereas isVisible() is also false
    // while the popover is closed. With a check running and the controls not hidden, false ==
    // false holds and they are hidden; on the next pass true == false skips the call.
    if (controls_->isHidden() == !checking)
        controls_->setVisible(!checking);
    // The opposite test for the opposite form: hidden while checking, true == true, so it is
    // shown.
    if (check_->isHidden() == checking)
        check_->setVisible(checking);
    if (checking) {
        const QString text = QStringLiteral("Guided quiet-stop check · step %1 of 4")
                                 .arg(TimerCheckCard::step(energy_.timerCheck().phase));
        if (step_->text() != text)
            step_->setText(text);
    } else {
        // Skipped while a check runs; the pass that brings these controls back also comes through
        // here, so they are brought up to date as they reappear.
        timer_->refresh();
        keep_->refresh();
    }
}

} // namespace ov
