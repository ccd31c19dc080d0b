/*
 * Provides the settings for the microphone order, the input level protection and the app updates.
 * Actions of the user go to AudioService or AppUpdates and are followed by refresh(); changes from
 * elsewhere arrive through a ChangeRelay, which schedules the same refresh(). PriorityRowView
 * knows no service: SmartMicSettingsView fills it with display() and receives its wishes as
 * signals that carry the device uid. Rows are kept by uid between refreshes, so their place and
 * texts change while the widget stays. Input protection is approved only through the consent
 * alert.
 */
#include "SettingsCards.h"

#include "AppUpdates.h"
#include "Appearance.h"
#include "AudioService.h"
#include "Brand.h"
#include "ChangeSignals.h"
#include "DisclosureGroup.h"
#include "Fonts.h"
#include "NumberFormat.h"
#include "PullDownButton.h"
#include "SymbolIcons.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace ov {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QLabel* heading(const QString& title, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Compares with the widget's own hidden flag, not with isVisible(), which is also false while a
// parent is hidden.
void showIf(QWidget* widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

constexpr int iconSide = 14;

} // namespace

// --- one priority row ---------------------------------------------------

PriorityRowView::PriorityRowView(const std::string& uid, QWidget* parent) : QWidget(parent), uid_(uid)
{
    setFont(Fonts::system(12));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    title_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::primaryText(), this);
    line->addWidget(title_, 1, Qt::AlignVCenter);
    line->addSpacing(4);
    state_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::secondaryText(), this);
    // The state stays on one line at its natural width, and the title, which has the stretch,
    // takes the rest and wraps.
    state_->setWrapping(false);
    line->addWidget(state_, 0, Qt::AlignVCenter);
    // Adds each button at the end of the line, so the order of the three calls below is the order
    // on screen. The pictures come later from tint().
    const auto iconButton = [this, line]() {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setIconSize(QSize(iconSide, iconSide));
        line->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    earlier_ = iconButton();
    later_ = iconButton();
    remove_ = iconButton();
    column->addLayout(line);

    identifier_ = new DisclosureGroup(QStringLiteral("Device identifier"), this);
    identifier_->titleButton()->setFont(Fonts::system(10));
    auto* id = new WrappingLabel(text(uid_), Fonts::monospaced(10), Appearance::secondaryText(), identifier_->content());
    id->setObjectName(QStringLiteral("DeviceIdentifier"));
    id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A uid has no spaces; let it break anywhere rather than run wide.
    id->setWordWrap(true);
    identifier_->contentLayout()->addWidget(id);
    column->addWidget(identifier_);

    // The row only asks: -1 means one place towards the top and 1 one place towards the bottom. It
    // learns its new place through display().
    connect(earlier_, &QToolButton::clicked, this, [this] { emit moveRequested(uid_, -1); });
    connect(later_, &QToolButton::clicked, this, [this] { emit moveRequested(uid_, 1); });
    connect(remove_, &QToolButton::clicked, this, [this] { emit removeRequested(uid_); });
    tint();
}

// `position` counts from 1. In a list of 3 the first row can only move later and the third only
// earlier; with `count` 1 both buttons are off.
void PriorityRowView::display(int position, int count, const QString& title, const QString& state, bool inUse,
                              const QString& help)
{
    title_->setTextIfChanged(QString::number(position) + QStringLiteral(". ") + title);
    // At most two lines.
    title_->setMaximumHeight(2 * title_->fontMetrics().lineSpacing() + 2);
    state_->setTextIfChanged(state);
    // The tone sets the device in use apart by colour, in addition to the text.
    state_->setTone(inUse ? Brand::accent() : Appearance::secondaryText());
    if (state_->toolTip() != help)
        state_->setToolTip(help);
    earlier_->setEnabled(position > 1);
    later_->setEnabled(position < count);
    const QString earlierName = QStringLiteral("Move ") + title + QStringLiteral(" earlier");
    // The names and tool tips of the three buttons depend on the title alone, so comparing one of
    // them tells whether any has to be written. At first the name is empty, which never equals the
    // text built here.
    if (earlier_->accessibleName() != earlierName) {
        earlier_->setAccessibleName(earlierName);
        earlier_->setToolTip(earlierName);
        later_->setAccessibleName(QStringLiteral("Move ") + title + QStringLiteral(" later"));
        later_->setToolTip(later_->accessibleName());
        remove_->setAccessibleName(QStringLiteral("Remove ") + title + QStringLiteral(" from preferences"));
        remove_->setToolTip(remove_->accessibleName());
    }
}

// The icons are pictures drawn in a fixed colour at the present pixel ratio; they do not follow
// the palette by themselves, so changeEvent() calls this again when it changes.
void PriorityRowView::tint()
{
    const QColor ink = Appearance::secondaryText().resolve();
    const qreal ratio = devicePixelRatioF();
    earlier_->setIcon(SymbolIcons::pixmap(QStringLiteral("arrow.up"), QSize(iconSide, iconSide), ratio, ink));
    later_->setIcon(SymbolIcons::pixmap(QStringLiteral("arrow.down"), QSize(iconSide, iconSide), ratio, ink));
    remove_->setIcon(SymbolIcons::pixmap(QStringLiteral("minus.circle"), QSize(iconSide, iconSide), ratio, ink));
}

void PriorityRowView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

// --- the priority list card ----------------------------------------------

SmartMicSettingsView::SmartMicSettingsView(AudioService& audio, QWidget* parent)
    : Card(false, parent), audio_(audio), scheduler_(this, [this] { refresh(); })
{
    addWidget(heading(QStringLiteral("Automatic microphone priority"), Fonts::system(18, QFont::DemiBold), this));
    // Empty until refresh() writes whether the choice of microphone is automatic or manual.
    mode_ = heading(QString(), Fonts::system(13, QFont::Medium), this);
    addWidget(mode_);

    // The rows sit in a box that holds nothing else, so the index in its layout is the rank in the
    // priority list.
    auto* rowsBox = new QWidget(this);
    rowsColumn_ = new QVBoxLayout(rowsBox);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(Card::spacing);
    addWidget(rowsBox);

    empty_ = new WrappingLabel(QStringLiteral("No preferred microphones. Add an available physical input below."),
                               Fonts::system(13), Appearance::orange(), this);
    addWidget(empty_);
    add_ = new PullDownButton(QStringLiteral("Add microphone\u2026"), this);
    // Menus do not show tool tips of their actions by default; without this the uids that
    // refresh() sets would not appear.
    add_->pullDownMenu()->setToolTipsVisible(true);
    addWidget(add_);
    addWidget(new WrappingLabel(switchingNote, Fonts::system(11), Appearance::secondaryText(), this));
    addWidget(new WrappingLabel(scopeNote, Fonts::system(11), Appearance::secondaryText(), this));

    // The argument is the key of the item, which refresh() sets to the device uid; the name is
    // just the visible text.
    connect(add_, &PullDownButton::itemTriggered, this, [this](const QString& uid) {
        audio_.addPreferredMicrophone(uid.toStdString());
        refresh();
    });
    (new ChangeRelay(this, [this] { scheduler_.schedule(); }))->follow(&audio_);
    refresh();
}

// Reads the layout and not the map, so the result is in the order on screen. Items that are not
// priority rows are skipped by the cast.
std::vector<PriorityRowView*> SmartMicSettingsView::rows() const
{
    std::vector<PriorityRowView*> list;
    for (int i = 0; i < rowsColumn_->count(); ++i)
        if (auto* row = qobject_cast<PriorityRowView*>(rowsColumn_->itemAt(i)->widget()))
            list.push_back(row);
    return list;
}

void SmartMicSettingsView::refresh()
{
    const std::string& manual = audio_.manualInputOverrideUID();
    // An override uid that is not empty means the user has picked a microphone by hand; its name
    // is then shown in place of the automatic rule.
    mode_->setText(manual.empty() ? QStringLiteral("Automatic \u00B7 highest ready preference")
                                  : QStringLiteral("Manual \u00B7 ") + text(audio_.microphoneName(manual)));

    const auto list = audio_.priorityRows();
    // The uids of the present list, against which the rows kept from the last refresh are checked.
    std::set<std::string> wanted;
    for (const auto& row : list)
        wanted.insert(row.uid);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!wanted.contains(it->first)) {
            delete it->second;
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    const auto& failures = audio_.priorityFailures();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& entry = list[i];
        // `row` refers to the map's slot, which is null for a uid seen for the first time;
        // assigning to it stores the new widget.
        PriorityRowView*& row = rows_[entry.uid];
        if (!row) {
            // Made without a parent: inserting it into the layout below gives it one.
            row = new PriorityRowView(entry.uid);
            connect(row, &PriorityRowView::moveRequested, this, [this](const std::string& uid, int offset) {
                audio_.movePreferredMicrophone(uid, offset);
                refresh();
            });
            connect(row, &PriorityRowView::removeRequested, this, [this](const std::string& uid) {
                audio_.removePreferredMicrophone(uid);
                refresh();
            });
        }
        // Moved, not remade: an open disclosure stays open.
        if (rowsColumn_->indexOf(row) != static_cast<int>(i)) {
            // When C moves up in A, B, C, A is already at 0, C is found at 2 instead of 1 and is
            // inserted there, and B ends up at 2 by itself. A new row has index -1, so it always
            // gets here, and removing it first has no effect.
            rowsColumn_->removeWidget(row);
            rowsColumn_->insertWidget(static_cast<int>(i), row);
        }
        const auto failure = failures.find(entry.uid);
        // Both conditions are needed: a device that is selected while no capture is live does not
        // count as in use.
        const bool inUse = audio_.captureIsLive() && audio_.inputUID() == entry.uid;
        // The first match wins: in use, then disconnected, then a recorded failure. A device that
        // is unplugged and has failed before reads "Disconnected", while its tool tip below still
        // gives the failure.
        const QString state = inUse              ? QStringLiteral("In use")
                              : !entry.available ? QStringLiteral("Disconnected")
                              : failure != failures.end() ? QStringLiteral("Will retry")
                                                          : QStringLiteral("Available");
        const QString help =
            failure != failures.end() ? text(failure->second) : QStringLiteral("Availability from Core Audio");
        row->display(static_cast<int>(i) + 1, static_cast<int>(list.size()), text(entry.title), state, inUse, help);
        showIf(row, true);
    }

    const auto& entries = audio_.priorityProfile().entries;
    // A profile without a list and one with an empty list both bring up the hint.
    showIf(empty_, !entries || entries->empty());

    std::vector<PullDownButton::Item> items;
    for (const AudioDevice& device : audio_.availableMicrophonesToAdd())
        items.push_back({text(device.uid), text(device.name)});
    add_->setItems(items);
    // The device uid as each item's help (the menu's actions follow the
    // items, except while an open menu waits to be rebuilt).
    const QList<QAction*> actions = add_->pullDownMenu()->actions();
    // Pairing by index needs equal counts: with 3 old actions still in the menu and 2 new items,
    // the last step would read beyond the items.
    if (actions.size() == qsizetype(items.size()))
        for (qsizetype i = 0; i < actions.size(); ++i)
            actions[i]->setToolTip(items[std::size_t(i)].key);
    add_->setEnabled(!items.empty());
}

// --- input headroom --------------------------------------------------------

InputGainControls::InputGainControls(AudioService& audio, QWidget* parent)
    : QWidget(parent), audio_(audio), scheduler_(this, [this] { refresh(); })
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("Input headroom \u00B7 advanced"), Fonts::system(14, QFont::DemiBold), this));
    level_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::primaryText(), this);
    column->addWidget(level_);
    column->addWidget(new WrappingLabel(
        QStringLiteral("A driver level control is not proof of an analog preamp control. It may act after the ADC, "
                       "where clipping is already irreversible. Changes are shared with other apps."),
        Fonts::system(12), Appearance::secondaryText(), this));
    // The two buttons take turns: refresh() shows one of them, depending on whether protection is
    // on.
    disable_ = new QPushButton(QStringLiteral("Disable automatic input protection"), this);
    enable_ = new QPushButton(QStringLiteral("Enable experimental input protection\u2026"), this);
    column->addWidget(disable_, 0, Qt::AlignLeft);
    column->addWidget(enable_, 0, Qt::AlignLeft);
    message_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::secondaryText(), this);
    column->addWidget(message_);

    connect(disable_, &QPushButton::clicked, this, [this] {
        audio_.disableInputProtection();
        refresh();
    });
    connect(enable_, &QPushButton::clicked, this, &InputGainControls::askConsent);
    (new ChangeRelay(this, [this] { scheduler_.schedule(); }))->follow(&audio_);
    refresh();
}

// A missing gain is an ordinary case with a text of its own. Otherwise the level is followed by
// whether the control can be written, the same condition that refresh() uses for the enable
// button.
QString InputGainControls::levelText(const AudioService& audio)
{
    const auto& gain = audio.inputGain();
    if (!gain)
        return QStringLiteral("No supported Core Audio input-gain control was found. Use the microphone\u2019s own "
                              "controls if input overload appears.");
    return QStringLiteral("Driver reports ") + text(fixed(gain->decibels, 1)) + QStringLiteral(" dB input level. ")
        + (gain->writable ? QStringLiteral("A writable control is available.") : QStringLiteral("This control is read-only."));
}

void InputGainControls::refresh()
{
    level_->setTextIfChanged(levelText(audio_));
    const bool on = audio_.inputProtectionEnabled();
    showIf(disable_, on);
    showIf(enable_, !on);
    const auto& gain = audio_.inputGain();
    // Protection can be turned on only during a running capture that is not busy, with a writable
    // gain control. `gain` is tested before `writable` is read, since it may be empty. The disable
    // button has no such conditions and stays usable whenever it is shown.
    enable_->setEnabled(audio_.isRunning() && !audio_.busy() && gain && gain->writable);
    message_->setTextIfChanged(text(audio_.inputProtectionMessage()));
}

// Asks before protection is turned on. The method returns while the alert is still open; the
// answer is handled in the connected function, and nothing is approved before that.
void InputGainControls::askConsent()
{
    // One alert per press: a second press while it is open does nothing.
    if (alert_)
        return;
    auto* alert = new QMessageBox(QMessageBox::Warning, alertTitle, alertTitle, QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("InputProtectionConsent"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(alertMessage);
    // Blocks the window the alert belongs to, not the other windows of the application.
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* allow = alert->addButton(QStringLiteral("Allow for this capture session"), QMessageBox::AcceptRole);
    // Cancel is both the default and the escape button, so neither Return nor Escape gives consent
    // by accident.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert_ = alert;
    // The result is read from the clicked button, as the code passed by the signal is not a
    // reliable answer for custom buttons. With `this` as context the handler is dropped if the
    // controls are destroyed first.
    connect(alert, &QMessageBox::finished, this, [this, alert, allow] {
        const bool allowed = alert->clickedButton() == allow;
        // Cleared for either answer and before the service is called, so that a later press can
        // open a new alert.
        alert_ = nullptr;
        if (allowed)
            audio_.approveInputProtection();
        refresh();
    });
    alert->open();
}

// --- updates -------------------------------------------------------------------

UpdatesSettingsView::UpdatesSettingsView(AppUpdates& updates, AudioService& audio, QWidget* parent)
    : Card(false, parent), updates_(updates), scheduler_(this, [this] { refresh(); })
{
    addWidget(heading(QStringLiteral("Keep Orvane up to date"), Fonts::rounded(18, QFont::DemiBold), this));
    message_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::secondaryText(), this);
    addWidget(message_);
    check_ = new QPushButton(QStringLiteral("Check for Updates\u2026"), this);
    // Goes through content() to pass an alignment, which keeps the button at its own width.
    content()->addWidget(check_, 0, Qt::AlignLeft);
    beta_ = new VoiceSwitch(QStringLiteral("Include beta updates"), this);
    addWidget(beta_);
    addWidget(new WrappingLabel(note, Fonts::system(12), Appearance::secondaryText(), this));

    connect(check_, &QPushButton::clicked, this, [this] {
        updates_.check();
        refresh();
    });
    // The switch reports a wish; refresh() then sets it from updates_.beta(), so it shows the
    // value that was really taken over.
    connect(beta_, &VoiceSwitch::toggleRequested, this, [this](bool on) {
        updates_.setBeta(on);
        refresh();
    });
    // One relay follows both objects. `audio` is not kept as a member: its changes merely prompt a
    // refresh, which reads updates_ alone.
    auto* relay = new ChangeRelay(this, [this] { scheduler_.schedule(); });
    relay->follow(&updates_);
    relay->follow(&audio);
    refresh();
}

void UpdatesSettingsView::refresh()
{
    message_->setTextIfChanged(text(updates_.message()));
    check_->setEnabled(updates_.canCheck());
    beta_->setOn(updates_.beta());
    // The beta choice is locked while the updater is busy, independently of whether a check is
    // possible.
    beta_->setEnabled(!updates_.busy());
}

} // namespace ov
