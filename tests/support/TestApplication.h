#pragma once
// The one QApplication of a widget test program, made on first use (Qt
// allows one application object per process). Widget tests run under the
// offscreen platform or a real X server.

#include <QApplication>

namespace ov {

inline QApplication& testApplication()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    static int argc = 1;
    static char name[] = "orvane-widget-tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process and never destroyed: tearing down a
    // QApplication in the exit handlers, after the platform plugin is gone,
    // crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace ov
