#include "Card.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace ov {

Card::Card(bool fillHeight, QWidget* parent) : PanelSurface(parent), fillHeight_(fillHeight)
{
    content_ = new QVBoxLayout(this);
    content_->setSpacing(spacing);
    content_->setContentsMargins(padding, padding, padding, padding);
    // Contents sit at the top; extra height, when the card fills it, stays
    // below them. Only then: a layout aligned to the top never grows past
    // its size hint, even when wrapping text needs more at a narrow width.
    if (fillHeight)
        content_->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, fillHeight ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

void Card::addWidget(QWidget* widget) { content_->addWidget(widget); }

QSize Card::sizeHint() const
{
    QSize hint = PanelSurface::sizeHint();
    if (!fillHeight_ && width() > 0 && hasHeightForWidth())
        hint.setHeight(heightForWidth(width()));
    return hint;
}

void Card::resizeEvent(QResizeEvent* event)
{
    PanelSurface::resizeEvent(event);
    // A new width changes the height the contents need: the layout above
    // asks again (the hint it cached was for the old width).
    if (!fillHeight_ && event->size().width() != event->oldSize().width() && hasHeightForWidth())
        updateGeometry();
}

} // namespace ov
