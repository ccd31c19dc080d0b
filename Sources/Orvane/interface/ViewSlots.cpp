#include "ViewSlots.h"

#include <QVBoxLayout>

namespace ov {

SlotHost::SlotHost(const QString& name, bool compact, bool stacked, QWidget* parent)
    : QWidget(parent), compact_(compact), stacked_(stacked)
{
    setObjectName(name);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setVisible(false);
}

void SlotHost::setView(QWidget* view)
{
    if (view == view_)
        return;
    // Later, not now: the old view may be the sender of the signal that
    // led here (a settings control that changes the section).
    if (view_) {
        view_->hide();
        view_->setParent(nullptr);
        view_->deleteLater();
    }
    view_ = view;
    if (view_) {
        view_->setParent(this);
        layout_->addWidget(view_);
        view_->show();
    }
    setVisible(view_ != nullptr);
}

} // namespace ov
