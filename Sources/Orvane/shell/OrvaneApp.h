#pragma once
// The program's entry: decides which program the process is (see
// LaunchMode.h) and runs it. The headless modes, the meter-test refusal and
// the single-instance check run before any QApplication exists: they need
// no display, and their output is flushed before the process ends.

#include "LaunchMode.h"

#include <functional>
#include <optional>
#include <vector>
#include <string>

namespace ov {

class AppCoordinator;

// What each launch mode runs; each returns the process's exit status.
struct LaunchRunners {
    std::function<int()> layoutPreview;
    std::function<int(const std::string& outputPath)> meterTest;
    std::function<int()> selfTest;
    std::function<int()> listDevices;
    std::function<int(const std::string& uid, bool receiver)> routeProbe;
    std::function<int()> permissionStatus;
    // True when another instance of this bundle runs (it was asked to come
    // forward); only asked when the bundle has an identifier.
    std::function<bool()> anotherInstanceRuns;
    std::function<int()> application;
};

// Joins the windows, menus and tray and the update wrapper to the
// coordinator before start-up; none: the application runs without them.
using ViewAttacher = std::function<void(AppCoordinator&)>;

class OrvaneApp {
public:
    OrvaneApp() = delete;

    // Runs the mode `request` chooses with `runners`; the exit status.
    static int run(const LaunchRequest& request, const LaunchRunners& runners);

    // The launch request of this process: the bundle's identity and the
    // command line.
    static LaunchRequest request(int argc, char** argv);

    // Installs the audio system of the modes that use one ("--audio-system",
    // "--audio-fixture"). Gives the options that put a child process of ours
    // (the receiver) on the same kind of system, or nothing when it cannot
    // (it has said why).
    using AudioSystemInstaller = std::function<std::optional<std::vector<std::string>>()>;

    // The runners of the real program. `installAudioSystem` chooses the
    // audio system of the modes that use one ("--audio-system",
    // "--audio-fixture"); false when it cannot (it has said why).
    static LaunchRunners standardRunners(int argc, char** argv, AudioSystemInstaller installAudioSystem,
                                         ViewAttacher attachViews);

    // The process's entry: run(request(argc, argv), runners).
    static int main(int argc, char** argv, const LaunchRunners& runners);

    // "Microphone authorization: <raw value> (0=not requested, 1=restricted,
    // 2=denied, 3=authorized)".
    static std::string permissionStatusLine(int rawStatus);
    // The one standard-error line of a mode this build does not carry.
    static int missingMode(const std::string& mode);
};

} // namespace ov
