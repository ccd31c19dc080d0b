#pragma once
// The one QApplication of a widget test program, made on first use: Qt
// allows one application object per process, and widgets need the GUI one.
// The tests run on whatever platform QT_QPA_PLATFORM names (a real X server
// under Xvfb, or offscreen). The application goes when the test run ends,
// before the static destructors: Qt's own statics are gone by then, and a
// QApplication destroyed among them crashes in its input devices.

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace ov {

inline QApplication& testWidgetsApplication()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;

    class Holder final : public ::testing::Environment {
    public:
        Holder()
        {
            static int argc = 1;
            static char name[] = "orvane-tests";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QApplication>(argc, argv);
        }
        void TearDown() override { app.reset(); }
        std::unique_ptr<QApplication> app;
    };
    auto* holder = new Holder;
    ::testing::AddGlobalTestEnvironment(holder);
    return *holder->app;
}

} // namespace ov
