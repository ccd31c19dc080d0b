#pragma once
// Keyboard observation on Linux: every keyboard under /dev/input is read,
// never grabbed, so every other program still gets every key. The Input
// Monitoring permission is read access to those devices (membership of the
// "input" group on most systems); nothing can prompt for it.
//
// A tap reads on its own thread and posts each change to the main queue. It
// follows keyboards that appear and vanish: /dev/input is watched with
// inotify (a new node is opened 0.1 s after it appears, once udev has set
// its permissions) and rescanned every `rescanSeconds` as well, for systems
// without inotify and for nodes that could not be opened before. A keyboard
// whose read fails is closed at once, its held keys count as released, and
// it is opened again when a rescan finds it; a failing device is therefore
// tried at most once per rescan, never in a loop.

#include "KeyboardEventSource.h"

#include <filesystem>

namespace ov {

class MainQueue;

class EvdevKeyboardSource final : public KeyboardEventSource {
public:
    struct Options {
        std::filesystem::path directory = "/dev/input";
        double rescanSeconds = 2.0;
    };

    // `mainQueue` must outlive the source and its taps.
    explicit EvdevKeyboardSource(MainQueue& mainQueue);
    EvdevKeyboardSource(MainQueue& mainQueue, Options options);

    // True unless event devices exist and none of them can be read. With no
    // device at all nothing is refused: a keyboard plugged in later is
    // found.
    bool permissionGranted() const override;
    // Linux has no prompt: the same as permissionGranted().
    bool requestPermission() override;
    // Opens the keyboards on the calling thread, so that the modifiers held
    // now are known when it returns, then reads on the tap's thread. Nothing
    // when the tap's thread cannot be set up.
    std::unique_ptr<KeyboardTap> install(KeyboardTapHandlers handlers) override;

private:
    MainQueue& mainQueue_;
    Options options_;
};

} // namespace ov
