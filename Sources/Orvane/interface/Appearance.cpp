/*
 * Holds the current colour scheme and pushes it into Qt as an application palette. install sets up
 * the style, font, icons and accessibility once and then the first scheme; apply handles later
 * switches. Both store the scheme before setting the palette and repainting, because painting code
 * resolves its colours through current().
 */
#include "Appearance.h"

#include "Fonts.h"
#include "LookAccessibility.h"
#include "SymbolIcons.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

namespace ov {

namespace {

// The application's appearance: the one piece of look state that is
// process-wide, as the desktop's appearance is.
ColorScheme currentScheme = ColorScheme::light;

// update() only schedules painting, so the widgets resolve their colours later, when the new
// scheme is already in place.
void repaintAll()
{
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
}

} // namespace

ColorScheme Appearance::current() { return currentScheme; }

// Unlike apply, this has no early return for an unchanged scheme: the stored value starts as
// light, and a light start still needs its palette set.
void Appearance::install(ColorScheme scheme)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(Fonts::system(13));
    SymbolIcons::install();
    LookAccessibility::install();
    currentScheme = scheme;
    QApplication::setPalette(palette(scheme));
    repaintAll();
}

void Appearance::apply(ColorScheme scheme)
{
    if (scheme == currentScheme)
        return;
    currentScheme = scheme;
    QApplication::setPalette(palette(scheme));
    // Widgets that paint only `Brand` colours see no palette of their own
    // change when their parent's palette is explicit: repaint them all.
    repaintAll();
}

QPalette Appearance::palette(ColorScheme scheme)
{
    const QColor canvas = Brand::canvas().resolve(scheme);
    const QColor card = Brand::card().resolve(scheme);
    const QColor raised = Brand::raised().resolve(scheme);
    const QColor border = Brand::border().resolve(scheme);
    const QColor accent = Brand::accent().resolve(scheme);
    const QColor text = primaryText().resolve(scheme);
    const QColor secondary = secondaryText().resolve(scheme);
    const bool dark = scheme == ColorScheme::dark;

    QPalette p;
    // Active and Inactive get identical colours, so a window looks the same when it loses focus.
    // Disabled differs only in its foreground, which takes the secondary text colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor foreground = disabled ? secondary : text;
        p.setColor(group, QPalette::Window, canvas);
        p.setColor(group, QPalette::WindowText, foreground);
        p.setColor(group, QPalette::Base, card);
        p.setColor(group, QPalette::AlternateBase, raised);
        p.setColor(group, QPalette::Text, foreground);
        p.setColor(group, QPalette::Button, raised);
        p.setColor(group, QPalette::ButtonText, foreground);
        p.setColor(group, QPalette::BrightText, dark ? QColor(Qt::white) : QColor(Qt::black));
        p.setColor(group, QPalette::PlaceholderText, secondary);
        p.setColor(group, QPalette::ToolTipBase, card);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, dark ? Brand::buttonLabel() : QColor(Qt::white));
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, accent);
        // Factors are percentages of brightness: 140 lifts the dark scheme's raised colour
        // clearly, while 104 barely changes the light one, which is already near white.
        p.setColor(group, QPalette::Light, raised.lighter(dark ? 140 : 104));
        p.setColor(group, QPalette::Midlight, raised);
        p.setColor(group, QPalette::Mid, border);
        // Divides the brightness by 1.3: the light border, at 0.87, becomes about 0.67.
        p.setColor(group, QPalette::Dark, border.darker(130));
        // The last number is alpha out of 255, so the shadow is about 63 % opaque on dark and 24 %
        // on light.
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    }
    return p;
}

// Worked for the red of the dark face: 0.85 white over the canvas's 0.045 is 0.85 + 0.15 x 0.045 =
// 0.857, or 218 of 255, which is 0xDA. A changed canvas colour needs these values worked out
// again.
const AdaptiveColor& Appearance::primaryText()
{
    // 85 % white on dark, 85 % black on light, as opaque colours over the
    // canvas so that text on cards and on the canvas reads the same.
    static const AdaptiveColor c = Brand::adaptive(QColor(0xDA, 0xDC, 0xDE), QColor(0x23, 0x25, 0x26));
    return c;
}

// The dark scheme's face comes first, so the paler grey serves dark backgrounds and the deeper one
// light backgrounds.
const AdaptiveColor& Appearance::secondaryText()
{
    static const AdaptiveColor c = Brand::adaptive(QColor(0x8E, 0x95, 0x9B), QColor(0x6E, 0x74, 0x78));
    return c;
}

const AdaptiveColor& Appearance::orange()
{
    static const AdaptiveColor c = Brand::adaptive(QColor(0xFF, 0x9F, 0x0A), QColor(0xC9, 0x6A, 0x00));
    return c;
}

} // namespace ov
