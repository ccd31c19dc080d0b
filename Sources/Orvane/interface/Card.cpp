#include "Card.h"

#include <QVBoxLayout>

namespace ov {

Card::Card(bool fillHeight, QWidget* parent) : PanelSurface(parent), fillHeight_(fillHeight)
{
    content_ = new QVBoxLayout(this);
    content_->setSpacing(spacing);
    content_->setContentsMargins(padding, padding, padding, padding);
    // Contents sit at the top; extra height, when the card fills it, stays
    // below them.
    content_->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, fillHeight ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

void Card::addWidget(QWidget* widget) { content_->addWidget(widget); }

} // namespace ov
