// Draws the application's mark, Contents/Resources/BrandMark.png: the
// "waveform" drawing in white on a diagonal gradient from the primary-button
// mint to the light scheme's accent, 512 x 512, square (the views round its
// corners themselves). Run at build time; no picture is kept in the sources.
//   make-brandmark OUTPUT.png

#include "Brand.h"
#include "SymbolIcons.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-brandmark OUTPUT.png\n");
        return 2;
    }
    constexpr int side = 512;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, side, side);
        fill.setColorAt(0, ov::Brand::mint());
        fill.setColorAt(1, ov::Brand::accent().light());
        p.fillRect(image.rect(), fill);

        // The drawing is black on transparent: render it, then colour it white.
        QImage bars(side, side, QImage::Format_ARGB32_Premultiplied);
        bars.fill(Qt::transparent);
        {
            QPainter b(&bars);
            QSvgRenderer(ov::SymbolIcons::waveformSvg()).render(&b, QRectF(112, 112, 288, 288));
            b.setCompositionMode(QPainter::CompositionMode_SourceIn);
            b.fillRect(bars.rect(), Qt::white);
        }
        p.drawImage(0, 0, bars);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "make-brandmark: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
