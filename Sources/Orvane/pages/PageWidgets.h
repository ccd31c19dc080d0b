#pragma once
// Small pieces the settings cards share.

#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace ov {

// A one-line text of our own in `font`, never read as markup.
inline QLabel* plainLabel(const QString& title, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Shows or hides `widget`, touching it only when that changes.
inline void showIf(QWidget* widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

} // namespace ov
