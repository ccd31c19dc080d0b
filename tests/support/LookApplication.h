#pragma once
// The one QApplication of a view test program, with the look installed, made
// on first use (Qt allows one application object per process) and kept
// for the life of the process.

#include "Appearance.h"

#include <QApplication>

namespace ov {

inline QApplication& lookApplication()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    static int argc = 1;
    static char name[] = "orvane-view-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own statics (icon and pixmap caches) may
    // be gone before a static application's destructor would run.
    static QApplication* app = new QApplication(argc, argv);
    Appearance::install(ColorScheme::light);
    return *app;
}

} // namespace ov
