#pragma once
// The layout preview: the real main-window content (or, with
// "--preview-menu", a button that opens the real popover content) driven by
// a real audio service that sees four fixed fake devices, is denied the
// microphone, saves nothing and never polls the hardware. There is no tray
// icon, no system observer, no login item and no start at launch, and no
// window frame or other setting is written. Closing the window quits. Main
// thread only.

#include "AudioDevice.h"
#include "AudioService.h"
#include "PopoverHost.h"
#include "PreviewShortcutObserver.h"
#include "ViewSlots.h"

#include <QMainWindow>
#include <QObject>
#include <QPushButton>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov {

class AppCoordinator;
class AudioWorker;
class MainQueue;

class VisualPreview final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* title = "Orvane Layout Preview — audio disabled";
    static constexpr const char* menuButtonTitle = "Show Orvane popover · audio disabled";

    struct Environment {
        // The command line; "--preview-menu" shows the popover button.
        std::vector<std::string> arguments;
        // Posts to the main thread. Not owned; outlives the preview.
        MainQueue* mainQueue = nullptr;
        // The service's and the engine's event sink. Default: the shared
        // event log (which records nothing under the preview's identifier).
        AudioEventRecording* events = nullptr;
        // Ends the event loop with a status. Default: QCoreApplication::exit.
        std::function<void(int)> exit;
        // The pages' and controls' views that the main view and the popover
        // embed.
        ViewSlots views;
    };

    explicit VisualPreview(Environment environment);

    // The preview as the program runs it: the application, its main
    // queue, the preview, the event loop; the loop's exit status.
    static int run(int argc, char** argv, ViewSlots views);
    ~VisualPreview() override;
    VisualPreview(const VisualPreview&) = delete;
    VisualPreview& operator=(const VisualPreview&) = delete;

    // Builds the preview.
    void applicationDidFinishLaunching();
    // Closing the preview window quits.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Opens the popover under `sender`.
    void showMenuPreview(QPushButton* sender);
    // Feeds a waiting shortcut recording Control + Shift + K, down then up.
    void recordExample();

    // The four devices, in their order (ids 1, 4, 3, 2).
    static std::vector<AudioDevice> devices();
    // The service's parameters: priority mode with the RØDE as the role
    // microphone, these devices, a denied permission whose request never
    // answers, no preferences, no polling, no input gain, `observer` as the
    // shortcut observer.
    static AudioService::Parameters serviceParameters(std::shared_ptr<AudioWorking> worker,
                                                      const PreviewShortcutObserver& observer, MainQueue& mainQueue,
                                                      AudioEventRecording& events);

    QMainWindow* window() const { return window_; }
    AppCoordinator* coordinator() const { return coordinator_.get(); }
    PopoverHost* menuPreview() const { return menuPreview_; }
    QPushButton* menuButton() const { return menuButton_; }
    const PreviewShortcutObserver& shortcutFixture() const { return shortcutFixture_; }

private:
    Environment env_;
    std::shared_ptr<AudioWorker> worker_;
    std::unique_ptr<AppCoordinator> coordinator_;
    QPointer<QMainWindow> window_;
    QPointer<PopoverHost> menuPreview_;
    QPointer<QPushButton> menuButton_;
    PreviewShortcutObserver shortcutFixture_;
};

} // namespace ov
