#pragma once
// The test program's QApplication (see TestApplication.h) with the look
// installed once: the Fusion style, the fonts, the icon theme, the
// accessibility factory and the light palette.

#include "Appearance.h"
#include "TestApplication.h"

namespace ov {

inline QApplication& lookApplication()
{
    QApplication& app = testApplication();
    static const bool installed = [] {
        Appearance::install(ColorScheme::light);
        return true;
    }();
    (void)installed;
    return app;
}

} // namespace ov
