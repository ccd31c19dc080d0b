/*
 * Builds the card for the processing mode and its activation shortcuts and keeps it in step with
 * the service. What the user does here becomes a call to the service followed by refresh(), so the
 * widgets show what the service made of it. Most service signals reach refresh() through
 * scheduler_, but a change of the held shortcuts goes straight to refreshStates(). The shortcut
 * rows live in rows_ under their ids, and updateRows() matches that map and the row layout to the
 * service's list.
 */
#include "ProcessingModeSettings.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Fonts.h"
#include "HoldShortcutRow.h"
#include "ModifierHoldEntry.h"
#include "ProcessingModePicker.h"
#include "ShortcutConfiguration.h"
#include "ShortcutRecorderPanel.h"
#include "ShortcutTimingView.h"
#include "WidthFitRow.h"
#include "WrappingLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ov {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// isHidden() tells the widget's own flag, while isVisible() would also be false when just a parent
// is hidden. Testing the former keeps this right while the card itself is not on screen.
template <typename W>
void setShown(W* widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

} // namespace

ProcessingModeSettings::ProcessingModeSettings(AudioService& audio, QWidget* parent)
    : Card(false, parent), audio_(audio), scheduler_(this, [this] { refresh(); })
{
    auto* title = new QLabel(QStringLiteral("Processing mode"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Fonts::rounded(18, QFont::DemiBold));
    addWidget(title);

    picker_ = new ProcessingModePicker(audio_, false, this);
    addWidget(picker_);
    health_ = new WrappingLabel(QString(), Fonts::system(11), Appearance::secondaryText(), this);
    addWidget(health_);
    timing_ = new ShortcutTimingView(audio_.telemetry(), Card::spacing, this);
    addWidget(timing_);

    auto* shortcuts = new QLabel(QStringLiteral("Activation shortcuts"), this);
    shortcuts->setTextFormat(Qt::PlainText);
    shortcuts->setFont(Fonts::system(13, QFont::DemiBold)); // the headline font
    addWidget(shortcuts);

    // The rows get a box of their own so that a position in its layout equals a position in the
    // list of holds; updateRows() relies on nothing else being in it.
    rowsBox_ = new QWidget(this);
    auto* rowsColumn = new QVBoxLayout(rowsBox_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(Card::spacing);
    addWidget(rowsBox_);

    recorder_ = new ShortcutRecorderPanel(audio_, this);
    addWidget(recorder_);

    record_ = new QPushButton(QStringLiteral("Record shortcut…"));
    reset_ = new QPushButton(QStringLiteral("Reset suggested shortcuts"));
    rearm_ = new QPushButton(QStringLiteral("Re-arm observation"));
    // The numbers are indexes into the button list. The first arrangement puts 0, 1 and 2 in one
    // row; the second puts Record and Reset in the upper row and Re-arm in the lower.
    buttons_ = new WidthFitRow({record_, reset_, rearm_}, {{{0, 1, 2}}, {{0, 1}, {2}}}, this);
    addWidget(buttons_);

    modifierEntry_ = new ModifierHoldEntry(audio_, this);
    addWidget(modifierEntry_);

    editError_ = new WrappingLabel(QString(), Fonts::system(11), Appearance::orange(), this);
    addWidget(editError_);
    for (const QString& note : {firstNote, secondNote, thirdNote})
        addWidget(new WrappingLabel(note, Fonts::system(11), Appearance::secondaryText(), this));

    connect(record_, &QPushButton::clicked, this, [this] {
        // Clears a label that an earlier edit() may have left in the recorder. The nullopt below
        // says that no existing hold is being edited, where edit() passes an id.
        recorder_->setLabel(QString());
        audio_.beginShortcutRecording(std::nullopt, true);
        refresh();
    });
    connect(reset_, &QPushButton::clicked, this, [this] {
        // Hands over a complete list, so the holds are replaced by the suggested ones and not
        // added to.
        audio_.setHoldTriggers(ShortcutConfiguration::suggestedTriggers());
        refresh();
    });
    connect(rearm_, &QPushButton::clicked, this, [this] {
        audio_.rearmShortcutObservation();
        refresh();
    });

    const auto later = [this] { scheduler_.schedule(); };
    connect(&audio_, &AudioService::processingModeChanged, this, later);
    connect(&audio_, &AudioService::requestedChanged, this, later);
    connect(&audio_, &AudioService::holdTriggersChanged, this, later);
    connect(&audio_, &AudioService::shortcutIssueChanged, this, later);
    connect(&audio_, &AudioService::shortcutHealthChanged, this, later);
    connect(&audio_, &AudioService::recordingShortcutChanged, this, later);
    connect(&audio_, &AudioService::shortcutRecordingChanged, this, later);
    connect(&audio_, &AudioService::shortcutEditErrorChanged, this, later);
    // Held shortcuts change at the pace of the user's keys: state texts only.
    connect(&audio_, &AudioService::activeShortcutIDsChanged, this, &ProcessingModeSettings::refreshStates);
    refresh();
}

void ProcessingModeSettings::refresh()
{
    const bool push = audio_.processingMode() == ProcessingMode::pushToProcess;
    const bool recording = audio_.recordingShortcut();
    const std::size_t count = audio_.holdTriggers().size();

    // The picker listens to the service itself, but after a direct call of refresh() it should not
    // lag behind the rest of the card.
    picker_->refresh();
    setShown(health_, push);
    if (push)
        health_->setTextIfChanged(text(audio_.shortcutHealth().summary()));
    timing_->setActive(push);

    updateRows();

    setShown(recorder_, recording);
    if (recording)
        recorder_->refresh();
    // The recorder and these two parts exclude each other: while recording, neither the buttons
    // nor the modifier entry is shown.
    setShown(buttons_, !recording);
    setShown(modifierEntry_, !recording);
    // With one hold fewer than maxTriggers a last one can be recorded; at maxTriggers the button
    // is off.
    record_->setEnabled(count < ShortcutConfiguration::maxTriggers);
    rearm_->setEnabled(audio_.requested() && push);
    modifierEntry_->refresh();

    const auto& error = audio_.shortcutEditError();
    setShown(editError_, error.has_value());
    if (error)
        editError_->setTextIfChanged(text(*error));
}

// The order of the tests sets the precedence. A held shortcut reads "Pressed" even in Always On,
// and Always On hides an observation issue, so "Check needed" and "Released" appear in push to
// process alone.
QString ProcessingModeSettings::stateText(const Uuid& id) const
{
    if (audio_.activeShortcutIDs().count(id))
        return QStringLiteral("Pressed");
    if (audio_.processingMode() == ProcessingMode::alwaysOn)
        return QStringLiteral("Always On");
    if (audio_.shortcutIssue())
        return QStringLiteral("Check needed");
    return QStringLiteral("Released");
}

// Leaves the layout and the set of rows as they are. A hold that has no row yet gets its state in
// updateRows().
void ProcessingModeSettings::refreshStates()
{
    for (const auto& [id, row] : rows_)
        row->setState(stateText(id), audio_.activeShortcutIDs().count(id) > 0);
}

// Works in two passes: first the rows whose hold is gone are dropped, then the list is walked in
// order and each row is made or moved as needed. Afterwards layout position i holds the row of
// hold i.
void ProcessingModeSettings::updateRows()
{
    const std::vector<HoldTrigger>& triggers = audio_.holdTriggers();
    auto* column = static_cast<QVBoxLayout*>(rowsBox_->layout());

    // Removed ids go; their widgets are deleted later, since the press of
    // their own remove button may be what got us here.
    for (auto it = rows_.begin(); it != rows_.end();) {
        const bool kept = std::any_of(triggers.begin(), triggers.end(),
                                      [&it](const HoldTrigger& t) { return t.id == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        // Taken out of the layout now, because the widget lives on until the event loop deletes it
        // and would otherwise shift the positions used below. Hiding keeps it from being seen in
        // the meantime.
        column->removeWidget(it->second);
        it->second->hide();
        it->second->deleteLater();
        it = rows_.erase(it);
    }
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        const HoldTrigger& trigger = triggers[i];
        // For a new id this creates a null entry, and as `row` refers to the map's slot, the
        // assignment below stores the widget there.
        HoldShortcutRow*& row = rows_[trigger.id];
        if (!row) {
            row = new HoldShortcutRow(rowsBox_);
            connect(row, &HoldShortcutRow::editRequested, this, &ProcessingModeSettings::edit);
            connect(row, &HoldShortcutRow::removeRequested, this, &ProcessingModeSettings::remove);
        }
        const int index = int(i);
        QLayoutItem* at = column->itemAt(index);
        // When A, B, C becomes C, A, B, position 0 holds A, so C is taken from position 2 and
        // inserted at 0; A and B are then already at 1 and 2 and stay untouched. A new row is in
        // no layout yet, so removing it first does nothing.
        if (!at || at->widget() != row) {
            column->removeWidget(row);
            column->insertWidget(index, row);
        }
        row->display(trigger, triggers);
        row->setState(stateText(trigger.id), audio_.activeShortcutIDs().count(trigger.id) > 0);
        // A child made while its parent is already on screen starts hidden and has to be shown.
        setShown(row, true);
    }
    setShown(rowsBox_, !triggers.empty());
}

// Follows the service's list, since the map is sorted by id. A hold whose row has not been made
// yet, as between a change and the next refresh, is left out.
std::vector<HoldShortcutRow*> ProcessingModeSettings::rows() const
{
    std::vector<HoldShortcutRow*> out;
    for (const HoldTrigger& trigger : audio_.holdTriggers())
        if (HoldShortcutRow* r = row(trigger.id))
            out.push_back(r);
    return out;
}

HoldShortcutRow* ProcessingModeSettings::row(const Uuid& id) const
{
    // find() rather than [], which would add a null entry for an unknown id.
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second;
}

void ProcessingModeSettings::edit(const Uuid& id)
{
    const auto& triggers = audio_.holdTriggers();
    const auto it = std::find_if(triggers.begin(), triggers.end(), [&id](const HoldTrigger& t) { return t.id == id; });
    // A hold that is no longer in the list cannot be edited, so such a request is dropped.
    if (it == triggers.end())
        return;
    recorder_->setLabel(it->label ? text(*it->label) : QString());
    audio_.beginShortcutRecording(id, true);
    refresh();
}

void ProcessingModeSettings::remove(const Uuid& id)
{
    // Works on a copy and hands the whole shortened list back; an unknown id leaves it unchanged.
    // The refresh then drops the row that sent the request, which is why updateRows() defers the
    // deletion.
    std::vector<HoldTrigger> list = audio_.holdTriggers();
    std::erase_if(list, [&id](const HoldTrigger& t) { return t.id == id; });
    audio_.setHoldTriggers(list);
    refresh();
}

} // namespace ov
