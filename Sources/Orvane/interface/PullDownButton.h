#pragma once
// A button that opens a menu of actions at once when pressed (a tool button
// with an instant pop-up menu). Items are identified by a key; the view's
// refresh enables and retitles them in place, so an open menu is never
// rebuilt under the pointer. A change to the set of items while the menu is
// open waits until it closes. Titles are shown as typed: '&' is doubled, so
// it never turns into a keyboard mnemonic. Main thread only.

#include <QString>
#include <QToolButton>

#include <vector>

class QMenu;

namespace ov {

class PullDownButton : public QToolButton {
    Q_OBJECT

public:
    struct Item {
        QString key;
        QString title;
        bool enabled = true;
        // A check mark beside the item.
        bool checked = false;
        friend bool operator==(const Item&, const Item&) = default;
    };

    explicit PullDownButton(const QString& title = {}, QWidget* parent = nullptr);

    // The button's own title ('&' shown as typed).
    void setTitle(const QString& title);
    QString title() const { return title_; }
    // The menu's items in order. Same keys in the same order: updated in
    // place. Other keys: rebuilt now, or when the open menu closes.
    void setItems(const std::vector<Item>& items);
    const std::vector<Item>& items() const { return items_; }
    QMenu* pullDownMenu() const { return menu_; }

    // `text` with every '&' doubled.
    static QString escaped(const QString& text);

signals:
    // The user chose the item with `key`.
    void itemTriggered(const QString& key);

private:
    void rebuild();
    void updateInPlace();

    QString title_;
    QMenu* menu_;
    std::vector<Item> items_;
    bool rebuildPending_ = false;
};

} // namespace ov
