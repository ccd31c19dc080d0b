/*
 * Turns the command line and bundle identity into a launch request, chooses one mode from it and
 * calls the matching runner, whose return value becomes the exit status. Only the application mode
 * goes on to the single-instance check. The standard runners are closures, and two of them share
 * one instance object: the check fills it and the application start then uses it.
 */
#include "OrvaneApp.h"

#include "AppIdentity.h"
#include "ApplicationStart.h"
#include "AudioDevices.h"
#include "CurrentAudioSystem.h"
#include "LineWriter.h"
#include "MicrophonePermission.h"
#include "SingleInstance.h"
#include "UserDefaults.h"

#include <memory>

namespace ov {

int OrvaneApp::run(const LaunchRequest& request, const LaunchRunners& runners)
{
    // The special modes return from inside the switch, so they work while another instance is
    // running and never take its place.
    const LaunchChoice choice = chooseLaunchMode(request);
    switch (choice.mode) {
    case LaunchMode::layoutPreview:
        return runners.layoutPreview();
    case LaunchMode::meterTest:
        return runners.meterTest(choice.value);
    case LaunchMode::meterTestRefused:
        return 2;
    case LaunchMode::selfTest:
        return runners.selfTest();
    case LaunchMode::listDevices:
        return runners.listDevices();
    case LaunchMode::routeProbe:
        return runners.routeProbe(choice.value, choice.receiver);
    case LaunchMode::permissionStatus:
        return runners.permissionStatus();
    case LaunchMode::application:
        break;
    }
    // The order matters: without a bundle identifier the check is not called and no instance is
    // claimed. An empty check function counts as no other instance. Finding one is a normal end,
    // with status 0.
    if (request.bundleIdentifier && runners.anotherInstanceRuns && runners.anotherInstanceRuns())
        return 0;
    return runners.application();
}

LaunchRequest OrvaneApp::request(int argc, char** argv)
{
    const AppIdentity& identity = AppIdentity::main();
    LaunchRequest request;
    request.bundleIdentifier = identity.bundleIdentifier();
    request.meterDemoOutput = identity.object(meterDemoOutputKey);
    for (int i = 0; i < argc; ++i)
        request.arguments.emplace_back(argv[i]);
    return request;
}

std::string OrvaneApp::permissionStatusLine(int rawStatus)
{
    return "Microphone authorization: " + std::to_string(rawStatus)
        + " (0=not requested, 1=restricted, 2=denied, 3=authorized)";
}

int OrvaneApp::missingMode(const std::string& mode)
{
    writeStderrLine("Orvane: " + mode + " is not part of this build");
    return 1;
}

LaunchRunners OrvaneApp::standardRunners(int argc, char** argv, AudioSystemInstaller installAudioSystem,
                                         ViewAttacher attachViews)
{
    LaunchRunners runners;
    runners.layoutPreview = [] { return missingMode("the layout preview"); };
    runners.meterTest = [](const std::string&) { return missingMode("the meter test"); };
    runners.selfTest = [] { return missingMode("--self-test"); };
    runners.routeProbe = [](const std::string&, bool receiver) {
        return missingMode(receiver ? "--probe-receiver" : "--route-probe");
    };
    runners.listDevices = [installAudioSystem] {
        // Success is a filled optional, so an empty list of child options still passes; only a
        // missing list ends with status 1.
        if (!installAudioSystem())
            return 1;
        AudioDevices::report();
        // The installed audio system is removed again once the report is done, before the process
        // goes on to exit.
        setCurrentAudioSystem(nullptr);
        return 0;
    };
    runners.permissionStatus = [] {
        // Asking for the status never prompts.
        const SoundServerMicrophonePermission permission;
        writeStdoutLine(permissionStatusLine(static_cast<int>(permission.status())));
        return 0;
    };
    // The lock taken here is held by the application for its whole life.
    auto instance = std::make_shared<SingleInstance>(SingleInstance::unguardedInstance());
    // The shared pointer lets both closures reach the same object. Until a claim replaces it, it
    // stays the unguarded instance, which is what the application receives when this check was
    // skipped or found no folder.
    runners.anotherInstanceRuns = [instance] {
        const std::filesystem::path settings = FileUserDefaults::standardPath();
        const auto folder = SingleInstance::folder(settings.empty() ? settings : settings.parent_path());
        // With no usable folder nothing can be claimed, and the answer is false, so the
        // application still starts.
        if (!folder)
            return false;
        *instance = SingleInstance::claim(*folder, AppIdentity::main().bundleIdentifier().value_or(""));
        return instance->role() == SingleInstance::Role::secondary;
    };
    runners.application = [argc, argv, installAudioSystem, instance, attachViews] {
        return runApplication(argc, argv, installAudioSystem, *instance, attachViews);
    };
    return runners;
}

int OrvaneApp::main(int argc, char** argv, const LaunchRunners& runners)
{
    return run(request(argc, argv), runners);
}

} // namespace ov
