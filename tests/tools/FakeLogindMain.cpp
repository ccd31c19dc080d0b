// fake-logind: serves the logind stand-in of the tests on a bus, for
// checking the running application by hand or from a script.
//   fake-logind <bus address>
// Reads commands from standard input, one a line: "sleep", "wake",
// "shutdown", "lock", "unlock", "inactive", "active"; prints "READY" once
// it owns the name and "OK <command>" after each.

#include "FakeLogind.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <iostream>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: fake-logind <bus address>" << std::endl;
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("fake-logind"));
    ov::testing::FakeLogind logind;
    if (!logind.serve(bus)) {
        std::cerr << "fake-logind: cannot own org.freedesktop.login1 on " << argv[1] << std::endl;
        return 1;
    }
    std::cout << "READY" << std::endl;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        if (!std::getline(std::cin, command)) {
            QCoreApplication::quit();
            return;
        }
        if (command == "sleep" || command == "wake")
            logind.sendManagerSignal(QStringLiteral("PrepareForSleep"), command == "sleep");
        else if (command == "shutdown")
            logind.sendManagerSignal(QStringLiteral("PrepareForShutdown"), true);
        else if (command == "lock" || command == "unlock")
            logind.setSession(logind.active, command == "lock");
        else if (command == "inactive" || command == "active")
            logind.setSession(command == "active", logind.lockedHint);
        else {
            std::cout << "UNKNOWN " << command << std::endl;
            return;
        }
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        std::cout << "OK " << command << std::endl;
    });
    return QCoreApplication::exec();
}
