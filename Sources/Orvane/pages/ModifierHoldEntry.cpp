/*
 * Lets the user add a hold shortcut by ticking modifier keys instead of pressing them. The boxes
 * are the input, chosen() combines them into one set, and add() appends a shortcut with that set
 * to the audio service's list. refresh() decides whether adding is possible, after each tick and
 * each change of the list.
 */
#include "ModifierHoldEntry.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Fonts.h"
#include "ShortcutConfiguration.h"
#include "WrappingLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ov {

namespace {

struct Box {
    const char* title;
    HoldModifiers modifier;
};
// The position links an entry to its checkbox in boxes_, for the title and in chosen(). Both
// arrays must therefore have the same length and order.
constexpr Box boxes[] = {
    {"Control", HoldModifiers::control}, {"Option", HoldModifiers::option}, {"Command", HoldModifiers::command},
    {"Shift", HoldModifiers::shift},     {"Fn / Globe", HoldModifiers::fn},
};

} // namespace

ModifierHoldEntry::ModifierHoldEntry(AudioService& audio, QWidget* parent)
    : DisclosureGroup(title, parent), audio_(audio)
{
    setFont(Fonts::system(12));
    QVBoxLayout* column = contentLayout();
    column->setSpacing(8);
    column->setContentsMargins(0, 6, 0, 6);

    // Entries 0 to 2, Control, Option and Command, go in the first row; Shift and Fn / Globe go in
    // the second.
    QHBoxLayout* rows[2] = {new QHBoxLayout, new QHBoxLayout};
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i] = new QCheckBox(QString::fromUtf8(boxes[i].title), content());
        rows[i < 3 ? 0 : 1]->addWidget(boxes_[i]);
        // Connected before add_ exists, which refresh() uses. That works because the boxes start
        // unticked and none is toggled during construction.
        connect(boxes_[i], &QCheckBox::toggled, this, &ModifierHoldEntry::refresh);
    }
    for (QHBoxLayout* row : rows) {
        row->setSpacing(12);
        row->addStretch();
        column->addLayout(row);
    }
    add_ = new QPushButton(QStringLiteral("Add modifier hold"), content());
    add_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(add_, 0, Qt::AlignLeading);
    column->addWidget(new WrappingLabel(
        QStringLiteral("Useful if another app takes focus while you record Fn. This only configures Orvane; it does "
                       "not change the other app’s binding. A physical press/release check is still required."),
        Fonts::system(11), Appearance::secondaryText(), content()));

    connect(add_, &QPushButton::clicked, this, &ModifierHoldEntry::add);
    connect(&audio_, &AudioService::holdTriggersChanged, this, &ModifierHoldEntry::refresh);
    refresh();
}

// Ticking Control and Shift gives a set of those two; with no box ticked the set is empty.
HoldModifiers ModifierHoldEntry::chosen() const
{
    HoldModifiers modifiers;
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i]->isChecked())
            modifiers |= boxes[i].modifier;
    return modifiers;
}

// Needs at least one ticked box and a free place: one below maxTriggers still allows an add, at
// maxTriggers the button is off. add() relies on this and does not test again.
void ModifierHoldEntry::refresh()
{
    add_->setEnabled(!chosen().empty() && audio_.holdTriggers().size() < ShortcutConfiguration::maxTriggers);
}

void ModifierHoldEntry::add()
{
    // Works on a copy and hands back the whole list, so the service's setter makes the change. The
    // new entry gets a random id and leaves its two optional fields empty.
    std::vector<HoldTrigger> list = audio_.holdTriggers();
    list.push_back(HoldTrigger{Uuid::random(), chosen(), std::nullopt, std::nullopt});
    audio_.setHoldTriggers(list);
    refresh();
}

} // namespace ov
