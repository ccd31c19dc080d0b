/*
 * Defines the palette's colour values, each in a function-local static whose reference stays valid
 * until the program's statics are destroyed. Adaptive colours pass their dark face first and their
 * light face second; the fixed ones are plain QColor values.
 */
#include "Brand.h"

#include "Appearance.h"

namespace ov {

namespace {

// Components from 0 to 1, read as sRGB.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

} // namespace

// Asks for the scheme on each call, so a stored result does not follow a later switch.
QColor AdaptiveColor::resolve() const { return resolve(Appearance::current()); }

const AdaptiveColor& Brand::accent()
{
    // Components are fractions of 255: the light face 0.00, 0.40, 0.36 is 0, 102, 92 in eight-bit
    // terms.
    static const AdaptiveColor c = adaptive(rgb(0.22, 0.88, 0.77), rgb(0.00, 0.40, 0.36));
    return c;
}

const AdaptiveColor& Brand::canvas()
{
    static const AdaptiveColor c = adaptive(rgb(0.045, 0.065, 0.085), rgb(0.94, 0.96, 0.97));
    return c;
}

const AdaptiveColor& Brand::sidebar()
{
    static const AdaptiveColor c = adaptive(rgb(0.09, 0.12, 0.16), rgb(0.89, 0.93, 0.94));
    return c;
}

const AdaptiveColor& Brand::card()
{
    static const AdaptiveColor c = adaptive(rgb(0.075, 0.10, 0.13), rgb(1, 1, 1));
    return c;
}

const AdaptiveColor& Brand::raised()
{
    static const AdaptiveColor c = adaptive(rgb(0.12, 0.16, 0.20), rgb(0.94, 0.97, 0.97));
    return c;
}

const AdaptiveColor& Brand::border()
{
    static const AdaptiveColor c = adaptive(rgb(0.17, 0.21, 0.25), rgb(0.80, 0.86, 0.87));
    return c;
}

const AdaptiveColor& Brand::blue()
{
    static const AdaptiveColor c = adaptive(rgb(0.36, 0.61, 1.00), rgb(0.17, 0.35, 0.72));
    return c;
}

// Needs no resolve call, being the same in both schemes.
const QColor& Brand::mint()
{
    static const QColor c = rgb(0.25, 0.91, 0.77);
    return c;
}

const QColor& Brand::buttonLabel()
{
    static const QColor c = rgb(0.02, 0.14, 0.12);
    return c;
}

const QColor& Brand::offKnob()
{
    static const QColor c = rgb(0.78, 0.78, 0.78);
    return c;
}

} // namespace ov
