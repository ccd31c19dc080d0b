#pragma once
// The application's effective colour scheme and what follows from it: the
// Fusion style, the application font and one QPalette per scheme for the
// standard widgets. Custom widgets resolve `Brand` colours against
// `current()` when they paint, so `apply` recolours every open window at
// once. Main thread only.

#include "Brand.h"
#include "ColorScheme.h"

#include <QPalette>

namespace ov {

class Appearance {
public:
    // The scheme every adaptive colour resolves against; light until the
    // shell applies another.
    static ColorScheme current();

    // Once, after the QApplication exists: the Fusion style, the
    // application font (13 px), the icon theme, the accessibility factory
    // of the custom widgets and the palette of `scheme`.
    static void install(ColorScheme scheme);
    // Switches the scheme: the application palette changes and every widget
    // repaints. Nothing happens when the scheme is already current.
    static void apply(ColorScheme scheme);

    // The palette of the standard widgets in `scheme`: window = canvas,
    // base = card, button = raised, highlight = accent.
    static QPalette palette(ColorScheme scheme);

    // The desktop's foreground styles (not part of `Brand`): the primary and
    // secondary text colours and the standard orange.
    static const AdaptiveColor& primaryText();
    static const AdaptiveColor& secondaryText();
    static const AdaptiveColor& orange();
};

} // namespace ov
