/*
 * Keeps a pop-up menu in step with a list of keyed items. setItems() stores the new list and then
 * either edits the existing actions by position or builds them anew; while the menu is open, a
 * rebuild is put off until aboutToHide. rebuild() makes blank actions and leaves their text and
 * flags to updateInPlace().
 */
#include "PullDownButton.h"

#include <QAction>
#include <QMenu>

namespace ov {

PullDownButton::PullDownButton(const QString& title, QWidget* parent) : QToolButton(parent)
{
    menu_ = new QMenu(this);
    setMenu(menu_);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setTitle(title);
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        if (rebuildPending_)
            rebuild();
    });
}

QString PullDownButton::escaped(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

void PullDownButton::setTitle(const QString& title)
{
    title_ = title;
    setText(escaped(title));
    setAccessibleName(title);
}

void PullDownButton::setItems(const std::vector<Item>& items)
{
    // The keys must be compared before items_ is overwritten below.
    const bool sameKeys = items.size() == items_.size()
        && std::equal(items.begin(), items.end(), items_.begin(),
                      [](const Item& a, const Item& b) { return a.key == b.key; });
    items_ = items;
    // While a rebuild is pending the actions still belong to an older list. If A, B became A, C
    // with the menu open, a second A, C matches items_ but not the menu.
    if (sameKeys && !rebuildPending_) {
        updateInPlace();
        return;
    }
    if (menu_->isVisible()) {
        rebuildPending_ = true;
        return;
    }
    rebuild();
}

void PullDownButton::rebuild()
{
    rebuildPending_ = false;
    menu_->clear();
    for (const Item& item : items_) {
        QAction* action = menu_->addAction(QString());
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { emit itemTriggered(key); });
    }
    updateInPlace();
}

void PullDownButton::updateInPlace()
{
    const QList<QAction*> actions = menu_->actions();
    for (qsizetype i = 0; i < actions.size() && i < qsizetype(items_.size()); ++i) {
        const Item& item = items_[std::size_t(i)];
        QAction* action = actions[i];
        const QString text = escaped(item.title);
        if (action->text() != text)
            action->setText(text);
        action->setEnabled(item.enabled);
        // Only a checked item is checkable; setting both also undoes the toggle Qt makes when a
        // checkable action is chosen.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
    }
}

} // namespace ov
