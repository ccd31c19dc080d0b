#pragma once
// The one long-lived object of the running application: it owns the audio
// service, the windows, the menus and tray, the update wrapper and the
// guided script; runs the start-up sequence; feeds sleep, wake, screen lock
// and session changes into the service; keeps the login item; follows the
// appearance setting; prints the diagnostic trace and the meter profile; and
// runs the quit handshake. Main thread only.
//
// The windows, the menus and tray and the update wrapper are attached after
// construction (their code needs the coordinator to exist first) and before
// applicationDidFinishLaunching(); any of them may be left out, and start-up
// then skips its steps.

// The look's two schemes; the coordinator chooses which one is current.
#include "ColorScheme.h"
#include "LaunchProcessingPolicy.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTimer;
class QWidget;

namespace ov {

class AppUpdating;
class AudioService;
class DesktopSession;
class LoginItem;
class MicGuide;
class ShellMenus;
class ShellWindows;
class SystemColorScheme;
class UserDefaults;

class AppCoordinator final : public QObject {
    Q_OBJECT

public:
    // The main window's page.
    enum class Section { microphone, energy, settings };
    Q_ENUM(Section)

    static constexpr const char* startProcessingOnLaunchKey = "startProcessingOnLaunch";
    static constexpr double meterProfileSeconds = 5.0;
    // How long a quit waits for the engine to stop before giving up.
    static constexpr double quitTimeoutSeconds = 5.0;

    using LinePrinter = std::function<void(std::string_view line)>;

    // What the coordinator reaches outside itself. Every member has a
    // default for the running application; tests replace them.
    struct Environment {
        // The command line (program path first); the coordinator reads
        // "--diagnostics" and "--meter-profile" from it. Default: none.
        std::vector<std::string> arguments;
        // Sleep, wake, shutdown, session and screen-lock signals; none: not
        // observed. Not owned; outlives the coordinator.
        DesktopSession* session = nullptr;
        // The desktop's own light or dark preference; none: light. Not owned.
        SystemColorScheme* systemColorScheme = nullptr;
        // Where the login item lives; none: an XDG autostart entry for the
        // running bundle.
        std::shared_ptr<LoginItem> loginItem;
        // Standard output and standard error lines, each flushed at once.
        LinePrinter printLine;
        LinePrinter printError;
        // The host clock of the trace lines. Default: ov_host_seconds.
        std::function<double()> hostSeconds;
        // Ends the program with an exit status. Default: 0 ends the event
        // loop (QCoreApplication::exit); any other status ends the process
        // at once, after flushing the standard streams, since the engine it
        // gave up on could hold up the teardown as well.
        std::function<void(int status)> exit;
        // Hides every top-level window. Default: the application's visible
        // top-level widgets.
        std::function<void()> hideAllWindows;
        double quitTimeoutSeconds = AppCoordinator::quitTimeoutSeconds;
    };

    AppCoordinator(std::unique_ptr<AudioService> audio, bool visualPreview, UserDefaults* preferences);
    AppCoordinator(std::unique_ptr<AudioService> audio, bool visualPreview, UserDefaults* preferences,
                   Environment environment, QObject* parent = nullptr);
    ~AppCoordinator() override;
    AppCoordinator(const AppCoordinator&) = delete;
    AppCoordinator& operator=(const AppCoordinator&) = delete;

    // Parts attached before start-up; each is owned from then on.
    void setWindows(std::unique_ptr<ShellWindows> windows);
    void setMenus(std::unique_ptr<ShellMenus> menus);
    void setUpdates(std::unique_ptr<AppUpdating> updates);

    AudioService& audio() const { return *audio_; }
    bool visualPreview() const { return visualPreview_; }
    // The settings store of the shell's own keys (window frames, layout
    // version, start at launch); none in the layout preview.
    UserDefaults* launchPreferences() const { return launchPreferences_; }
    ShellWindows* windows() const { return windows_.get(); }
    ShellMenus* menus() const { return menus_.get(); }
    AppUpdating* updates() const { return updates_.get(); }
    // The guided sound-check script of the Test My Mic window. Tests give
    // one on their own timers before the windows are made.
    MicGuide& guide() const { return *guide_; }
    void setGuide(std::unique_ptr<MicGuide> guide);

    // The start-up sequence; runs once.
    void applicationDidFinishLaunching();
    // A second launch or a reopen request: the main window comes forward.
    void applicationShouldHandleReopen();

    // --- published values ---
    Section section() const { return section_; }
    void setSection(Section section);
    bool loginEnabled() const { return loginEnabled_; }
    const std::string& loginMessage() const { return loginMessage_; }
    bool startProcessingOnLaunch() const { return startProcessingOnLaunch_; }
    // Publishes, saves under "startProcessingOnLaunch" (not in the layout
    // preview), then refreshes the login item's message.
    void setStartProcessingOnLaunch(bool value);
    // The scheme every window and the popover draw with: the appearance
    // setting when it is "dark" or "light", else the desktop's.
    ColorScheme colorScheme() const { return colorScheme_; }
    // "dark" and "light" choose theirs; anything else ("system") follows
    // the desktop's preference.
    static ColorScheme effectiveColorScheme(std::string_view appearance, bool desktopPrefersDark);

    // --- windows (forwarded to the attached windows) ---
    void showMain();
    void showTest();
    void showSettings();
    void showEnergy();
    // Hides every window, then tells the service a window was hidden.
    void hideApplication();

    // --- login item ---
    void refreshLoginItem();
    void setLoginItem(bool on);
    // The desktop's autostart settings cannot be opened the way a system
    // settings pane can; this refreshes the state instead.
    void openLoginItems();

    // --- quit ---
    // The one quit entry: the Quit menu item, SIGTERM and SIGINT, logout and
    // system shutdown. Stops processing, then ends the event loop with 0;
    // when the engine does not stop in time, with 1. A second call while a
    // quit runs does nothing.
    void quit();
    bool terminating() const { return terminating_; }

    // "UI_EVENT <host seconds> <event>" on standard output, only with
    // "--diagnostics".
    void trace(std::string_view event) const;
    // One "METER_PROFILE <json>" line per meter view of the main, Test My
    // Mic and popover windows, depth first; each view's profile restarts.
    void reportMeterProfile();

signals:
    void sectionChanged(ov::AppCoordinator::Section previous, ov::AppCoordinator::Section current);
    void loginEnabledChanged(bool value);
    void loginMessageChanged(const std::string& value);
    void startProcessingOnLaunchChanged(bool value);
    void colorSchemeChanged(ov::ColorScheme value);

private:
    bool hasArgument(std::string_view argument) const;
    void setLoginEnabled(bool value);
    void setLoginMessage(std::string value);
    void applyAppearance();
    void updateLock();
    void finishQuit(int status);
    void quitStopped();

    std::unique_ptr<AudioService> audio_;
    bool visualPreview_ = false;
    Environment env_;
    std::unique_ptr<ShellWindows> windows_;
    std::unique_ptr<ShellMenus> menus_;
    std::unique_ptr<AppUpdating> updates_;
    std::unique_ptr<MicGuide> guide_;

    Section section_ = Section::microphone;
    bool loginEnabled_ = false;
    std::string loginMessage_;
    bool startProcessingOnLaunch_ = false;
    UserDefaults* launchPreferences_ = nullptr;
    LaunchProcessingPolicy launchProcessing_;
    ColorScheme colorScheme_ = ColorScheme::light;

    bool started_ = false;
    bool terminating_ = false;
    bool quitStopSeen_ = false;
    bool quitFinished_ = false;
    bool screenLocked_ = false;
    bool sessionInactive_ = false;
    QPointer<QTimer> meterProfileTimer_;
    QPointer<QTimer> quitTimer_;
};

} // namespace ov
