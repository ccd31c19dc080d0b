#include "ApplicationStart.h"

#include "AppCoordinator.h"
#include "AppIdentity.h"
#include "AudioEventLog.h"
#include "AudioService.h"
#include "AudioWorker.h"
#include "LiveVerification.h"
#include "LogindDesktopSession.h"
#include "PortalColorScheme.h"
#include "QtMainQueue.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QSessionManager>

#include <memory>
#include <string>
#include <vector>

namespace ov {

namespace {

// Runs `lostFocus` whenever the application stops being the active one;
// releasing the token ends the observation.
AudioService::ObservationToken observeFocusLoss(std::function<void()> lostFocus)
{
    auto connection = std::make_shared<QMetaObject::Connection>(QObject::connect(
        qApp, &QGuiApplication::applicationStateChanged, qApp, [lostFocus = std::move(lostFocus)](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                lostFocus();
        }));
    return std::shared_ptr<void>(new int(0), [connection](int* holder) {
        QObject::disconnect(*connection);
        delete holder;
    });
}

} // namespace

int runApplication(int argc, char** argv, const OrvaneApp::AudioSystemInstaller& installAudioSystem, SingleInstance& instance,
                   const std::function<void(AppCoordinator&)>& attachViews)
{
    QApplication application(argc, argv);
    // Closing every window leaves the application running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    const auto childArguments = installAudioSystem();
    if (!childArguments)
        return 1;

    std::vector<std::string> arguments(argv, argv + argc);
    QtMainQueue mainQueue;

    AudioWorker::Environment engine;
    engine.main = &mainQueue;
    engine.bundlePath = AppIdentity::main().bundlePath;
    // Delivery checks start the receiver on the same kind of audio system.
    engine.makeVerification = LiveVerification::factory(*childArguments);
    std::shared_ptr<AudioWorker> worker = AudioWorker::create(std::move(engine));

    FileUserDefaults preferences(FileUserDefaults::standardPath());
    AudioService::Parameters service;
    service.selectionMode = CaptureSelectionMode::priority;
    service.worker = worker;
    service.preferences = &preferences;
    service.pollDevices = true;
    service.events = &AudioEventLog::shared();
    service.mainQueue = &mainQueue;
    service.observeFocusLoss = observeFocusLoss;

    LogindDesktopSession session;
    PortalColorScheme colorScheme;
    AppCoordinator::Environment shell;
    shell.arguments = arguments;
    shell.session = &session;
    shell.systemColorScheme = &colorScheme;
    auto coordinator = std::make_unique<AppCoordinator>(std::make_unique<AudioService>(std::move(service)), false,
                                                        &preferences, std::move(shell));
    if (attachViews)
        attachViews(*coordinator);

    AppCoordinator& app = *coordinator;
    instance.listen([&app] { app.applicationShouldHandleReopen(); });
    QuitSignals quitSignals([&app] { app.quit(); });
    // Logging out asks every application to save its work: quit cleanly.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &app,
                     [&app](QSessionManager&) { app.quit(); });

    app.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    // The coordinator (and with it the service) goes before the engine and
    // the main queue it posts to.
    coordinator.reset();
    return status;
}

} // namespace ov
