#pragma once
// The normal start of the menu-bar application: the object graph (engine,
// service, coordinator) over the real platform, then the event loop.

#include "OrvaneApp.h"

#include <functional>

namespace ov {

class AppCoordinator;
class SingleInstance;

// Runs until the quit handshake ends the event loop; the loop's exit status.
// `instance` is this process's claim on the single-instance lock; its
// listener brings the main window forward for a second launch.
int runApplication(int argc, char** argv, const OrvaneApp::AudioSystemInstaller& installAudioSystem,
                   SingleInstance& instance, const std::function<void(AppCoordinator&)>& attachViews);

} // namespace ov
