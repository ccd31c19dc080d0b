#pragma once
// The icon registry: the design's symbol names ("mic", "headphones",
// "gearshape"...) mapped onto freedesktop symbolic icons of the desktop's
// theme (Adwaita is the fallback theme), tinted when painted so that they
// follow the colour scheme. Where no theme icon fits ("waveform", the
// application's mark) a drawing of our own is rendered through QtSvg.
// Main thread only.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;

namespace ov {

struct SymbolIcons {
    // Makes Adwaita the fallback theme (and the theme when the desktop names
    // none). Once, after the QApplication exists.
    static void install();

    // Every symbol name the registry knows.
    static QStringList symbols();
    // The freedesktop icon name for `symbol`; empty for our own drawings and
    // unknown names.
    static QString themeName(const QString& symbol);
    // The icon for `symbol`, untinted; a null icon for unknown names.
    static QIcon icon(const QString& symbol);
    // `symbol` at `size` logical pixels in `tint` (its alpha channel kept,
    // its colour replaced). Null for unknown names.
    static QPixmap pixmap(const QString& symbol, QSize size, qreal devicePixelRatio, const QColor& tint);
    // Any icon tinted the same way.
    static QPixmap tinted(const QIcon& icon, QSize size, qreal devicePixelRatio, const QColor& tint);
    // The drawing of the "waveform" symbol (SVG, black on transparent).
    static QByteArray waveformSvg();
    // Paints `symbol` tinted, scaled to fit and centred in `rect`.
    static void paint(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& tint);
};

} // namespace ov
