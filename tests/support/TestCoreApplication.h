#pragma once
// The one QCoreApplication of a test program, made on first use: Qt allows
// one per process, and a test that needs the event loop or a D-Bus
// connection may run after another that made it already.

#include <QCoreApplication>

namespace ov {

inline QCoreApplication& testCoreApplication()
{
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        return *existing;
    }
    static int argc = 1;
    static char name[] = "orvane-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace ov
