#pragma once
// The fonts of the views. A size in the design is in points, and one point is
// one logical pixel, so sizes go through `setPixelSize`, never
// `setPointSize` (which would scale them by the screen's dots per inch).
// One family serves every text: DejaVu Sans, whose digits all have the same
// advance, so changing numbers do not jitter. The design's "rounded" faces
// use one stand-in, chosen here once.

#include <QFont>
#include <QString>

namespace ov {

struct Fonts {
    static QString family();        // "DejaVu Sans"
    static QString roundedFamily(); // the stand-in for the rounded design

    // The system font at `size` points with `weight`.
    static QFont system(qreal size, QFont::Weight weight = QFont::Normal);
    // The monospaced design at `size` points (DejaVu Sans Mono).
    static QFont monospaced(qreal size, QFont::Weight weight = QFont::Normal);
    // The rounded design at `size` points with `weight`.
    static QFont rounded(qreal size, QFont::Weight weight = QFont::Normal);
    // `font` with the same family and weight at `size` points.
    static QFont sized(QFont font, qreal size);
};

} // namespace ov
