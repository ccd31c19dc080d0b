#include "DeviceMenuLabel.h"

#include "Appearance.h"
#include "Fonts.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace ov {

namespace {

// A name with line breaks still takes one line: breaks become spaces.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

} // namespace

DeviceMenuLabel::DeviceMenuLabel(const QString& title, QWidget* parent) : QWidget(parent)
{
    setFont(Fonts::system(fontSize, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTitle(title);
}

void DeviceMenuLabel::setTitle(const QString& title)
{
    const QString line = oneLine(title);
    if (line == title_)
        return;
    title_ = line;
    setAccessibleName(title_);
    update();
    updateGeometry();
}

QSize DeviceMenuLabel::sizeHint() const
{
    // One pixel more than the advance: the elision measures with fractional
    // widths and would cut a text that fits only after rounding.
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(fm.horizontalAdvance(title_))) + 1, int(std::ceil(fm.height())));
}

QSize DeviceMenuLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(std::min(fm.horizontalAdvance(title_), fm.horizontalAdvance(QStringLiteral("…"))), fm.height());
}

// Elided for the width of the moment, so every resize redoes it.
QString DeviceMenuLabel::shownText() const
{
    return QFontMetrics(font()).elidedText(title_, Qt::ElideMiddle, width());
}

void DeviceMenuLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(Appearance::primaryText().resolve());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void DeviceMenuLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace ov
