#pragma once
// One saved hold shortcut in the processing card: its label (or title)
// with the title beneath when labelled, its state text ("Pressed" in the
// accent colour, else secondary), "Edit" and a remove button, and its
// validation error in orange when the saved shortcut no longer validates.
// The state text has a fixed width, the widest of its four texts, so
// changing it repaints without laying anything out again. Main thread only.

#include "HoldTrigger.h"

#include <QWidget>

class QPushButton;
class QToolButton;

namespace ov {

class AdaptiveColor;
class WrappingLabel;

class HoldShortcutRow : public QWidget {
    Q_OBJECT

public:
    explicit HoldShortcutRow(QWidget* parent = nullptr);

    // Shows `trigger`, validated among `all`.
    void display(const HoldTrigger& trigger, const std::vector<HoldTrigger>& all);
    void setState(const QString& text, bool pressed);

    const HoldTrigger& trigger() const { return trigger_; }
    WrappingLabel* primary() const { return primary_; }
    WrappingLabel* secondary() const { return secondary_; }
    WrappingLabel* state() const { return state_; }
    WrappingLabel* error() const { return error_; }
    QPushButton* editButton() const { return edit_; }
    QToolButton* removeButton() const { return remove_; }

signals:
    void editRequested(const ov::Uuid& id);
    void removeRequested(const ov::Uuid& id);

protected:
    void changeEvent(QEvent* event) override;

private:
    void tintRemove();

    HoldTrigger trigger_;
    WrappingLabel* primary_;
    WrappingLabel* secondary_;
    WrappingLabel* state_;
    QPushButton* edit_;
    QToolButton* remove_;
    WrappingLabel* error_;
};

} // namespace ov
