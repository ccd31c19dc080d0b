/*
 * Edits one value, minutes_, through a text field and a stepper that are kept in step. Typing
 * updates the value and the stepper but leaves the text alone, while stepping goes through
 * display(), which rewrites the field too. Both paths end in refresh(), which decides whether Set
 * is enabled; changes of the service or the settings reach it through the scheduler. set() checks
 * that state once more before it saves the minutes, starts the timer and closes.
 */
#include "CustomTimerSheet.h"

#include "Appearance.h"
#include "AudioService.h"
#include "EnergyController.h"
#include "EnergySettings.h"
#include "Fonts.h"
#include "MintButtonStyle.h"
#include "RefreshScheduler.h"
#include "Stepper.h"
#include "SymbolLabel.h"
#include "WrappingLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace ov {

namespace {

constexpr EnergySettings::Range range = EnergySettings::customTimerMinutesRange;

bool inRange(std::optional<int> minutes) { return minutes && *minutes >= range.lowest && *minutes <= range.highest; }

QString quietText(int seconds)
{
    return QStringLiteral("When due, continues processing until %1 seconds of sustained quiet.").arg(seconds);
}

} // namespace

CustomTimerSheet::CustomTimerSheet(AudioService& audio, EnergyController& energy, QWidget* parent)
    : QDialog(parent), audio_(audio), energy_(energy), scheduler_(this, [this] { refresh(); })
{
    // Closing deletes the dialog, so it has to be created with new and not used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Custom duration"));
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto* title = new SymbolLabel(QStringLiteral("moon.stars"), QStringLiteral("Your speech-aware timer"),
                                  Fonts::rounded(23, QFont::DemiBold), Appearance::primaryText(), this);
    title->setWrapping(true);
    column->addWidget(title);

    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Minutes"));
    field_->setAccessibleName(QStringLiteral("Minutes"));
    field_->setFixedWidth(80);
    stepper_ = new Stepper(QStringLiteral("Custom timer in minutes"), this);
    stepper_->setRange(range.lowest, range.highest);
    stepper_->setFormat([](int) { return QStringLiteral("minutes"); });
    entry->addWidget(field_);
    entry->addWidget(stepper_);
    entry->addStretch();
    column->addLayout(entry);

    column->addWidget(new WrappingLabel(QStringLiteral("1 minute to 24 hours. Stops your microphone, not your Mac."),
                                        Fonts::system(12), Appearance::secondaryText(), this));
    quiet_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::secondaryText(), this);
    column->addWidget(quiet_);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Return belongs to Set, wherever the focus is.
    cancel_->setAutoDefault(false);
    set_ = new MintButton(QStringLiteral("Set speech-aware timer"), this);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    buttons->addWidget(set_);
    column->addLayout(buttons);

    connect(field_, &QLineEdit::textEdited, this, &CustomTimerSheet::typed);
    connect(stepper_, &Stepper::valueRequested, this, &CustomTimerSheet::stepped);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(set_, &QAbstractButton::clicked, this, &CustomTimerSheet::set);
    // These changes refresh but do not load, so a changed setting does not overwrite the minutes
    // being edited.
    const auto later = [this] { scheduler_.schedule(); };
    connect(&audio_, &AudioService::requestedChanged, this, later);
    connect(&audio_, &AudioService::busyChanged, this, later);
    connect(&energy_, &EnergyController::settingsChanged, this, later);
    // Has to come last: it fills the field and the stepper and reaches refresh(), which uses
    // quiet_ and set_.
    load();
}

void CustomTimerSheet::load()
{
    display(energy_.settings().customTimerMinutes);
    refresh();
}

void CustomTimerSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimised window is
    // restored; loading then would discard the edit in progress.
    if (!event->spontaneous())
        load();
}

void CustomTimerSheet::display(std::optional<int> minutes)
{
    minutes_ = minutes;
    const QString text = minutes ? QLocale::system().toString(*minutes) : QString();
    // setText() does not emit textEdited, so typed() is not called back. Equal text is left alone
    // because setting it would move the cursor to the end.
    if (field_->text() != text)
        field_->setText(text);
    // The stepper needs a number, so an empty value shows there as the lowest one; minutes_ stays
    // empty and Set stays disabled.
    stepper_->setValue(minutes.value_or(range.lowest));
    refresh();
}

void CustomTimerSheet::typed(const QString& text)
{
    bool ok = false;
    // Reads with the same locale display() writes with, so a grouped number such as 1,440 in US
    // English is read back. Letters, empty text or a number too large for an int leave ok false.
    const int value = QLocale::system().toInt(text.trimmed(), &ok);
    // A number outside the range is kept as typed; it only disables Set, and stepped() starts from
    // it.
    minutes_ = ok ? std::optional<int>(value) : std::nullopt;
    stepper_->setValue(minutes_.value_or(range.lowest));
    refresh();
}

void CustomTimerSheet::stepped(int value)
{
    // A typed value outside the range steps back into it by one: 0 up
    // gives 1, 1441 down gives 1440.
    if (minutes_ && !inRange(minutes_)) {
        // The requested value serves only for its direction here, since it counts from the
        // stepper's value and not from the typed one.
        const int direction = value > stepper_->value() ? 1 : -1;
        // Widened before adding, since a typed 2147483647 plus one would overflow an int.
        value = range.clamp(std::int64_t(*minutes_) + direction);
    }
    display(value);
}

void CustomTimerSheet::refresh()
{
    quiet_->setTextIfChanged(quietText(energy_.settings().timerQuietSeconds));
    set_->setEnabled(audio_.requested() && !audio_.busy() && inRange(minutes_));
}

void CustomTimerSheet::set()
{
    // A change may still be waiting in the scheduler, so the state is read afresh. Past the check
    // below, minutes_ holds a number in range and can be dereferenced.
    refresh();
    if (!set_->isEnabled())
        return;
    const int minutes = *minutes_;
    energy_.configure([minutes](EnergySettings& settings) { settings.customTimerMinutes = minutes; });
    energy_.startSleepTimer(minutes);
    accept();
}

void CustomTimerSheet::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (set_->isEnabled())
            set_->click();
        // The key is consumed even while Set is disabled, so QDialog's own default-button handling
        // does not run.
        return;
    case Qt::Key_Escape:
        cancel_->click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace ov
