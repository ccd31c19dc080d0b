#include "Fonts.h"

#include <QtMath>

namespace ov {

namespace {

QFont make(const QString& family, qreal size, QFont::Weight weight)
{
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    return Fonts::sized(font, size);
}

} // namespace

QString Fonts::family() { return QStringLiteral("DejaVu Sans"); }

// Debian's standard fonts carry no rounded sans serif; DejaVu Sans stands in
// so that rounded and plain texts keep one set of metrics and digits.
QString Fonts::roundedFamily() { return QStringLiteral("DejaVu Sans"); }

QFont Fonts::system(qreal size, QFont::Weight weight) { return make(family(), size, weight); }

QFont Fonts::monospaced(qreal size, QFont::Weight weight)
{
    QFont font = make(QStringLiteral("DejaVu Sans Mono"), size, weight);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont Fonts::rounded(qreal size, QFont::Weight weight) { return make(roundedFamily(), size, weight); }

QFont Fonts::sized(QFont font, qreal size)
{
    font.setPixelSize(qMax(1, qRound(size)));
    return font;
}

} // namespace ov
