#include "ApplicationStart.h"

#include "AppCoordinator.h"
#include "AppIdentity.h"
#include "AppUpdates.h"
#include "AudioEventLog.h"
#include "AudioService.h"
#include "AudioWorker.h"
#include "FeedUpdater.h"
#include "LiveVerification.h"
#include "LogindDesktopSession.h"
#include "PortalColorScheme.h"
#include "QtMainQueue.h"
#include "QuitSignals.h"
#include "ShellWindows.h"
#include "SingleInstance.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QPointer>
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

// The update framework of the running build: the signed feed of its
// Info.plist, announced in a dialog over the main window.
AppUpdates::MakeUpdater feedUpdater(AppCoordinator& app)
{
    return [&app](const UpdateConfiguration& configuration, UpdaterDelegate& delegate) -> std::unique_ptr<Updater> {
        const AppIdentity& identity = AppIdentity::main();
        FeedUpdater::Options options;
        options.feed = configuration.feed;
        options.publicKey = configuration.publicKey;
        options.currentVersion = identity.shortVersion().value_or("");
        options.currentBuild = identity.bundleVersion().value_or("");
        QPointer<AppCoordinator> coordinator(&app);
        options.dialogParent = [coordinator]() -> QWidget* {
            if (QWidget* active = QApplication::activeWindow())
                return active;
            return coordinator && coordinator->windows() ? coordinator->windows()->mainWindow() : nullptr;
        };
        return std::make_unique<FeedUpdater>(std::move(options), delegate);
    };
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
    // The update wrapper keeps its beta choice in the standard settings.
    AppUpdates::Environment updates;
    updates.makeUpdater = feedUpdater(*coordinator);
    coordinator->setUpdates(std::make_unique<AppUpdates>(&coordinator->audio(), &preferences, std::move(updates)));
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
