// Program entry of Orvane.

#include "AppCoordinator.h"
#include "AppMenus.h"
#include "AudioDevices.h"
#include "AudioSystemChoice.h"
#include "CommandLine.h"
#include "CurrentAudioSystem.h"
#include "LineWriter.h"
#include "ListenLiveToggle.h"
#include "MenuControls.h"
#include "MicrophonePicker.h"
#include "MonitoringDestination.h"
#include "OrvaneApp.h"
#include "OrvaneSelfTest.h"
#include "PageViews.h"
#include "RouteProbe.h"
#include "SettingsPage.h"
#include "SimulatedFixture.h"
#include "ViewAttachment.h"

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The audio system of the command-line modes (see chooseAudioSystem); the
// choice line goes to `log`, so that standard output carries only the
// mode's own lines. Nothing (after one line on standard error that starts
// with `failure`) when the fixture cannot be used.
std::optional<ov::AudioSystemChoice> installAudioSystem(const ov::CommandLine& commandLine,
    const std::function<void(std::string_view)>& log, const std::string& failure,
    ov::WithoutSoundServer without = ov::WithoutSoundServer::simulate)
{
    try {
        ov::AudioSystemChoice choice = ov::chooseAudioSystem(commandLine, log, {}, without);
        ov::setCurrentAudioSystem(choice.system);
        return choice;
    } catch (const ov::FixtureError& error) {
        ov::writeStderrLine(failure + error.what());
        return std::nullopt;
    }
}

// The route probe's two roles. They print no audio-system line: standard
// error carries only a failure.
int runRouteProbe(const ov::CommandLine& commandLine, const std::string& uid, bool receiver)
{
    const auto choice = installAudioSystem(commandLine, {}, "FAIL route probe: ");
    if (!choice)
        return 1;
    ov::RouteProbe::Environment environment;
    environment.audioSystemArguments = choice->arguments;
    const int status = ov::RouteProbe::run(uid, receiver, environment);
    ov::setCurrentAudioSystem(nullptr);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (a closed pipe, a helper that exits early)
    // makes a write fail; it must not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    // The views that the windows and the popover embed: the pages folder's,
    // then the listening and microphone controls.
    ov::ViewSlots views = ov::pageViews();
    views.microphonePicker = [](ov::AudioService& audio, bool compact) -> QWidget* {
        return new ov::MicrophonePicker(audio, compact);
    };
    views.listenLiveToggle = [](ov::AudioService& audio) -> QWidget* { return new ov::ListenLiveToggle(audio); };
    views.monitoringDestination = [](ov::AudioService& audio, bool compact, bool stacked) -> QWidget* {
        return new ov::MonitoringDestination(audio, compact, stacked);
    };
    views.settingsPage = [](ov::AudioService& audio, ov::AppCoordinator& windows) -> QWidget* {
        return new ov::SettingsPage(audio, windows);
    };

    const ov::CommandLine commandLine(argc, argv);
    ov::LaunchRunners runners = ov::OrvaneApp::standardRunners(
        argc, argv,
        [commandLine]() -> std::optional<std::vector<std::string>> {
            if (const auto choice = installAudioSystem(commandLine, ov::writeStderrLine, "ERROR "))
                return choice->arguments;
            return std::nullopt;
        },
        [argc, argv, views](ov::AppCoordinator& coordinator) {
            ov::attachViews(coordinator, views);
            ov::AppMenus::Environment menus;
            menus.arguments.assign(argv, argv + argc);
            menus.popoverContent = [views](ov::AppCoordinator& app) -> QWidget* {
                return new ov::MenuControls(app.audio(), app, views);
            };
            coordinator.setMenus(std::make_unique<ov::AppMenus>(coordinator, std::move(menus)));
        });
    // The device report lists only devices that exist: no simulated
    // stand-ins when no sound server answers.
    runners.listDevices = [commandLine] {
        if (!installAudioSystem(commandLine, ov::writeStderrLine, "ERROR ", ov::WithoutSoundServer::nothing))
            return 1;
        ov::AudioDevices::report();
        ov::setCurrentAudioSystem(nullptr);
        return 0;
    };
    runners.selfTest = [] { return ov::OrvaneSelfTest::run(); };
    runners.routeProbe
        = [commandLine](const std::string& uid, bool receiver) { return runRouteProbe(commandLine, uid, receiver); };
    return ov::OrvaneApp::main(argc, argv, runners);
}
