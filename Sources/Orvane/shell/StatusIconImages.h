#pragma once
// The two images of the status icon: `active`, the brand image shown while
// processing, and `inactive`, a luminance template made from it for every
// other state. Main thread.

#include "ProcessingPresentation.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

namespace ov {

class StatusButtonModel;

class StatusIconImages final {
public:
    // `brand`: the brand mark, or none for the "waveform" symbol.
    explicit StatusIconImages(const std::optional<QImage>& brand);

    const QImage& active() const { return active_; }
    const QImage& inactive() const { return inactive_; }

    // Image, cleared tint, disabled look (off only while processing) and
    // accessible value ("Processing", "Bypassed", "Inactive") of `state`.
    void apply(StatusIconState state, StatusButtonModel& button) const;

    // Black with alpha = source alpha × clamp((L − 0.1) / 0.45, 0, 1), where
    // L = 0.2126 R + 0.7152 G + 0.0722 B of the unpremultiplied colour: dark
    // parts (L ≤ 0.1) vanish, parts at L ≥ 0.55 keep their opacity. Same
    // pixel size as `image`; the black "waveform" for a null image.
    static QImage luminanceTemplate(const QImage& image);
    // The "waveform" symbol in `ink` at 22 × 22 × `scale` pixels.
    static QImage waveform(const QColor& ink, int scale = 2);

    static QString accessibleValue(StatusIconState state);

private:
    QImage active_;
    QImage inactive_;
};

} // namespace ov
