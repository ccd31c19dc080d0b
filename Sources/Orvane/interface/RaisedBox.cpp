/*
 * Fills the widget with one rounded shape and leaves the corners outside it unpainted, so the
 * parent shows through there.
 */
#include "RaisedBox.h"

#include "Brand.h"

#include <QPainter>
#include <QPainterPath>

namespace ov {

void RaisedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(box, Brand::raised().resolve());
}

} // namespace ov
