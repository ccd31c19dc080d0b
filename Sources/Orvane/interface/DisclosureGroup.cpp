/*
 * Stacks a checkable arrow button over a content widget and keeps button, arrow and visibility in
 * step with one flag. A click and a call from code both end in `setExpanded`, which announces the
 * change last.
 */
#include "DisclosureGroup.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace ov {

DisclosureGroup::DisclosureGroup(const QString& title, QWidget* parent) : QWidget(parent)
{
    title_ = new QToolButton(this);
    title_->setText(title);
    title_->setCheckable(true);
    title_->setAutoRaise(true);
    title_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    title_->setArrowType(Qt::RightArrow);
    title_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    content_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    // Hidden explicitly, so showing the group does not show it, and the layout gives it no room.
    content_->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(title_, 0, Qt::AlignLeading);
    column->addWidget(content_);

    connect(title_, &QToolButton::toggled, this, &DisclosureGroup::setExpanded);
}

void DisclosureGroup::setExpanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    // Stored before `setChecked`, whose `toggled` signal calls this method again; that inner call
    // finds equal values and returns.
    expanded_ = expanded;
    title_->setChecked(expanded);
    title_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(expanded);
    emit expandedChanged(expanded);
}

} // namespace ov
