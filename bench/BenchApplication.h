#pragma once
// The one application object of a view benchmark, made on first use:
// offscreen unless the environment names a platform, in the light look.

#include "Appearance.h"

#include <QApplication>

namespace ov::bench {

inline QApplication& viewApplication()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orvane-view-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* made = new QApplication(argc, argv);
        Appearance::install(ColorScheme::light);
        return made;
    }();
    return *app;
}

} // namespace ov::bench
