#pragma once
// A section that opens and closes under its title: an arrow button with
// the title (pointing right while closed, down while open) and the content
// below it, shown only while open. Closed initially. Whether it is open is
// the view's own state: nothing a refresh does changes it, only the user
// (or `setExpanded`). Assistive technology sees the title as a checkable
// button, checked while open. Main thread only.

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace ov {

class DisclosureGroup : public QWidget {
    Q_OBJECT

public:
    explicit DisclosureGroup(const QString& title, QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

    QToolButton* titleButton() const { return title_; }
    // The widget the content goes into; its layout is `contentLayout()`.
    QWidget* content() const { return content_; }
    QVBoxLayout* contentLayout() const { return contentLayout_; }

signals:
    void expandedChanged(bool expanded);

private:
    bool expanded_ = false;
    QToolButton* title_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
};

} // namespace ov
