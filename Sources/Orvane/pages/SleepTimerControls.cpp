/*
 * Draws the sleep timer from two sources: the energy controller gives the time left and whether it
 * is due, the audio service tells whether a timer may be set now. A menu choice arrives in
 * choose() as a key and becomes a controller call or opens the custom sheet. The widgets hold no
 * timer state of their own, so refresh() derives texts, visibility and enabled state anew each
 * time.
 */
#include "SleepTimerControls.h"

#include "Appearance.h"
#include "AudioService.h"
#include "CustomTimerSheet.h"
#include "EnergyController.h"
#include "Fonts.h"
#include "LinkButton.h"
#include "LookAccessibility.h"
#include "PullDownButton.h"
#include "SymbolIcons.h"
#include "WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ov {

namespace {

constexpr int symbolSide = 15; // px, beside the 13 pt menu title

template <typename W>
void setShown(W* widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

} // namespace

// Integer division gives the hours: 30 stays "30 minutes", 60 becomes "1 hour" and 120 becomes "2
// hours".
QString SleepTimerControls::presetTitle(int minutes)
{
    if (minutes > 59) {
        const int hours = minutes / 60;
        return minutes == 60 ? QStringLiteral("%1 hour").arg(hours) : QStringLiteral("%1 hours").arg(hours);
    }
    return QStringLiteral("%1 minutes").arg(minutes);
}

SleepTimerControls::SleepTimerControls(AudioService& audio, EnergyController& energy, bool compact, QWidget* parent)
    : QWidget(parent), audio_(audio), energy_(energy), compact_(compact)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    menu_ = new PullDownButton(QString(), this);
    menu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SymbolIcons::attach(menu_, QStringLiteral("timer"), symbolSide);
    remaining_ = new QLabel(this);
    remaining_->setTextFormat(Qt::PlainText);
    remaining_->setFont(Fonts::system(13, QFont::DemiBold));
    // The value first: naming the label may make its accessibility interface.
    remaining_->setProperty(LookAccessibility::valueProperty, QString());
    remaining_->setAccessibleName(QStringLiteral("Timer remaining"));
    top->addWidget(menu_);
    top->addStretch(1);
    // Keeps at least this gap before the time once the stretch has shrunk to nothing.
    top->addSpacing(4);
    top->addWidget(remaining_);
    column->addLayout(top);

    resumeHint_ = new WrappingLabel(QStringLiteral("Resume processing to set a timer."), Fonts::system(12),
                                    Appearance::secondaryText(), this);
    due_ = new WrappingLabel(QString(), Fonts::system(12, QFont::Medium), Brand::accent(), this);
    speechAware_ = new WrappingLabel(QStringLiteral("Speech-aware: becomes due first, then waits for quiet."),
                                     Fonts::system(12), Appearance::secondaryText(), this);
    column->addWidget(resumeHint_);
    column->addWidget(due_);
    column->addWidget(speechAware_);

    // One container for both buttons, so that refresh() shows or hides them with a single call.
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    add_ = new QPushButton(QStringLiteral("Add 15 min"), buttons_);
    add_->setFont(Fonts::system(12));
    // Without this, Enter could press the button when the controls stand in a dialog.
    add_->setAutoDefault(false);
    cancel_ = new LinkButton(QStringLiteral("Cancel timer"), buttons_);
    cancel_->setFont(Fonts::system(12));
    row->addWidget(add_);
    row->addWidget(cancel_);
    row->addStretch();
    column->addWidget(buttons_);

    connect(menu_, &PullDownButton::itemTriggered, this, &SleepTimerControls::choose);
    connect(add_, &QPushButton::clicked, this, [this] {
        energy_.extendSleepTimer();
        refresh();
    });
    connect(cancel_, &LinkButton::clicked, this, [this] {
        energy_.clearSleepTimer();
        refresh();
    });
    refresh();
}

void SleepTimerControls::refresh()
{
    const bool busy = audio_.busy();
    // Setting a timer needs requested processing and an idle service. "Off" does not depend on
    // this, so a running timer can still be cleared from the menu after processing was stopped.
    const bool canSet = audio_.requested() && !busy;
    const std::optional<int> left = energy_.timerRemaining();
    const bool due = energy_.timerDue();

    // True just when the enabled state differs from the wanted one. Under a disabled parent it may
    // also be true without need, and the call then changes nothing.
    if (isEnabled() == busy)
        setEnabled(!busy);
    menu_->setTitle(left ? QStringLiteral("Speech-aware timer") : QStringLiteral("Sleep timer · Off"));
    std::vector<PullDownButton::Item> items;
    items.push_back({offKey, QStringLiteral("Off"), true, false, false});
    items.push_back({QStringLiteral("-"), QString(), false, false, true});
    for (const int minutes : presets)
        items.push_back({presetKey(minutes), presetTitle(minutes), canSet, false, false});
    items.push_back({customKey, QStringLiteral("Custom duration…"), canSet, false, false});
    menu_->setItems(items);

    // Presence is what counts, not the number: a timer with zero seconds left is still set and
    // stays on screen.
    setShown(remaining_, left.has_value());
    if (left) {
        const QString shown = due ? QStringLiteral("Due") : QString::fromStdString(EnergyController::remainingLabel(*left));
        if (remaining_->text() != shown)
            remaining_->setText(shown);
        // Assistive tools get a full phrase in place of the short label. A negative rest is read
        // as "0 seconds".
        remaining_->setProperty(LookAccessibility::valueProperty,
                                due ? QStringLiteral("Due; waiting for sustained quiet")
                                    : QStringLiteral("%1 seconds").arg(std::max(0, *left)));
    }

    // At most one of the three hint lines shows: this one without a timer, `due_` for a due timer,
    // `speechAware_` for one still running. The due line is the one that the compact form keeps.
    setShown(resumeHint_, !left && !compact_ && !audio_.requested());
    setShown(due_, left && due);
    if (left && due)
        due_->setTextIfChanged(QStringLiteral("Timer due · waiting for %1 seconds of sustained quiet. Processing "
                                              "continues.")
                                   .arg(energy_.settings().timerQuietSeconds));
    setShown(speechAware_, left && !due && !compact_);
    setShown(buttons_, left.has_value());
}

// Preset keys are the minutes as text, so "60" parses to 60 and starts an hour. A key that is
// neither known nor a number starts nothing.
void SleepTimerControls::choose(const QString& key)
{
    if (key == offKey) {
        energy_.clearSleepTimer();
    } else if (key == customKey) {
        openCustom();
    } else {
        bool ok = false;
        const int minutes = key.toInt(&ok);
        if (ok)
            energy_.startSleepTimer(minutes);
    }
    refresh();
}

void SleepTimerControls::openCustom()
{
    // `sheet_` turns null by itself when the sheet is destroyed, so a second request raises a
    // sheet that still exists and otherwise builds a new one.
    if (sheet_) {
        sheet_->raise();
        sheet_->activateWindow();
        return;
    }
    // Parented to these controls, so that the window they stand in (the
    // popover included) counts the sheet as its own and stays open under it.
    sheet_ = new CustomTimerSheet(audio_, energy_, this);
    sheet_->open();
}

} // namespace ov
