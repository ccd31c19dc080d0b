/*
 * Shows one hold shortcut with its state, its buttons and any validation error. The owner calls
 * display() to fill the row and setState() to update the state text, and a row can be given
 * another shortcut at any time. Clicks change nothing here: they emit the id of the shortcut on
 * show, and the receiver acts on it.
 */
#include "HoldShortcutRow.h"

#include "Appearance.h"
#include "Fonts.h"
#include "ShortcutValidation.h"
#include "SymbolIcons.h"
#include "WrappingLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ov {

namespace {

constexpr int removeSide = 16; // px

QString text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

HoldShortcutRow::HoldShortcutRow(QWidget* parent) : QWidget(parent)
{
    setFont(Fonts::system(12));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    primary_ = new WrappingLabel(QString(), Fonts::system(12, QFont::Medium), Appearance::primaryText(), this);
    secondary_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::secondaryText(), this);
    // Centred against the buttons, as one block.
    names->addStretch();
    names->addWidget(primary_);
    names->addWidget(secondary_);
    names->addStretch();
    line->addLayout(names, 1);
    line->addSpacing(4);

    state_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::secondaryText(), this);
    state_->setWrapping(false);
    state_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    // Measured with the label's own font, so the font must be set first. The height is one line,
    // which fits because wrapping is off. A new state text belongs in this list, or it may be
    // wider than the label.
    const QFontMetrics metrics(state_->font());
    int widest = 0;
    for (const char* s : {"Pressed", "Always On", "Check needed", "Released"})
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(s)));
    state_->setFixedSize(widest + 2, metrics.height());
    line->addWidget(state_);

    edit_ = new QPushButton(QStringLiteral("Edit"), this);
    remove_ = new QToolButton(this);
    remove_->setAutoRaise(true);
    remove_->setIconSize(QSize(removeSide, removeSide));
    tintRemove();
    line->addWidget(edit_);
    line->addWidget(remove_);
    column->addLayout(line);

    error_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::orange(), this);
    error_->hide();
    column->addWidget(error_);

    // The id is read at the time of the click, so a reused row reports the shortcut it shows now.
    connect(edit_, &QPushButton::clicked, this, [this] { emit editRequested(trigger_.id); });
    connect(remove_, &QToolButton::clicked, this, [this] { emit removeRequested(trigger_.id); });
}

// An empty label counts as none. A shortcut titled "Fn" and labelled "Talk" shows "Talk" above
// "Fn"; without the label it shows "Fn" alone, and the second line is filled but hidden.
void HoldShortcutRow::display(const HoldTrigger& trigger, const std::vector<HoldTrigger>& all)
{
    trigger_ = trigger;
    const QString title = text(trigger.title());
    const bool labelled = trigger.label && !trigger.label->empty();
    primary_->setTextIfChanged(labelled ? text(*trigger.label) : title);
    secondary_->setTextIfChanged(title);
    if (secondary_->isHidden() == labelled)
        secondary_->setVisible(labelled);
    const QString editName = QStringLiteral("Edit ") + title;
    // All three texts derive from the title, so comparing one is enough. The first call always
    // passes, since the accessible name starts empty.
    if (edit_->accessibleName() != editName) {
        edit_->setAccessibleName(editName);
        remove_->setAccessibleName(QStringLiteral("Remove ") + title);
        remove_->setToolTip(QStringLiteral("Remove ") + title);
    }
    const auto error = ShortcutValidation::inspect(trigger, all).error;
    // When the error is gone the old text stays in the label, which is hidden below.
    if (error)
        error_->setTextIfChanged(text(*error));
    if (error_->isHidden() == error.has_value())
        error_->setVisible(error.has_value());
}

void HoldShortcutRow::setState(const QString& text, bool pressed)
{
    state_->setTextIfChanged(text);
    state_->setTone(pressed ? Brand::accent() : Appearance::secondaryText());
}

// The colour is fixed in the pixmap when it is drawn, so a new palette needs a new icon.
void HoldShortcutRow::tintRemove()
{
    remove_->setIcon(SymbolIcons::pixmap(QStringLiteral("minus.circle"), QSize(removeSide, removeSide),
                                         devicePixelRatioF(), Appearance::secondaryText().resolve()));
}

// The type test also matters during construction: setFont() can send a font change here before
// remove_ is set.
void HoldShortcutRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tintRemove();
}

} // namespace ov
