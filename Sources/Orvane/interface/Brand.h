#pragma once
// The palette of every window and the popover. Seven colours adapt to the
// colour scheme and are resolved when painting, so that a change of the
// appearance recolours everything already on screen at once; widgets keep an
// `AdaptiveColor`, never a resolved QColor. `Brand::mint` and the two
// control colours are fixed. The level meters have colours of their own.
// Main thread only.

#include "ColorScheme.h"

#include <QColor>

namespace ov {

// A colour with a dark and a light face.
class AdaptiveColor {
public:
    constexpr AdaptiveColor() = default;
    AdaptiveColor(QColor dark, QColor light) : dark_(dark), light_(light) {}

    // The dark face for the dark scheme, the light face for anything else.
    QColor resolve(ColorScheme scheme) const { return scheme == ColorScheme::dark ? dark_ : light_; }
    // Resolved for the application's current scheme (`Appearance::current`).
    QColor resolve() const;

    const QColor& dark() const { return dark_; }
    const QColor& light() const { return light_; }
    bool operator==(const AdaptiveColor&) const = default;

private:
    QColor dark_;
    QColor light_;
};

struct Brand {
    static AdaptiveColor adaptive(QColor dark, QColor light) { return {dark, light}; }

    // Each is made once on first use (function-local statics: thread-safe
    // one-time initialisation) and shared afterwards.
    static const AdaptiveColor& accent();  // on switches, focus rings, highlights
    static const AdaptiveColor& canvas();  // window background
    static const AdaptiveColor& sidebar(); // main-window sidebar
    static const AdaptiveColor& card();    // cards, panels, popover background
    static const AdaptiveColor& raised();  // raised surfaces, off switches
    static const AdaptiveColor& border();  // outlines
    static const AdaptiveColor& blue();    // dashboard accents
    static const QColor& mint();           // primary buttons, in both schemes

    static const QColor& buttonLabel(); // label of primary buttons
    static const QColor& offKnob();     // knob of a switch that is off
};

} // namespace ov
