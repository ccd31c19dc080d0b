/*
 * Carries one run of the shell from construction to exit. The constructor fills the empty function
 * hooks, so later code calls them unchecked; the parts are then attached, and
 * applicationDidFinishLaunching() connects the signals before it shows the main window and starts
 * audio. Once a quit begins, terminating_ holds back wake, unlock and reopen, while quitStopSeen_
 * and quitFinished_ bring the stop callback, the service's signals and the timeout together into a
 * single exit. In the layout preview, preferences and login registration are left alone.
 */
#include "AppCoordinator.h"

#include "AppIdentity.h"
#include "AudioService.h"
#include "DesktopSession.h"
#include "LineWriter.h"
#include "LoginItem.h"
#include "MeterProfiling.h"
#include "MicGuide.h"
#include "NumberFormat.h"
#include "ShellMenus.h"
#include "ShellWindows.h"
#include "SystemColorScheme.h"
#include "UserDefaults.h"
#include "ov_bridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace ov {

namespace {

std::shared_ptr<LoginItem> standardLoginItem()
{
    // The bundle identifier names the entry; "orvane" stands in when the running program has none.
    const AppIdentity& identity = AppIdentity::main();
    return std::make_shared<AutostartLoginItem>(AutostartLoginItem::standardConfigFolder(),
                                                identity.bundleIdentifier().value_or("orvane"),
                                                identity.executablePath, "Orvane");
}

void hideTopLevelWindows()
{
    // The cast gives null both without an application object and with one that has no widgets, and
    // there is nothing to hide in either case.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            widget->hide();
}

// Visible to the user: shown, not minimised and exposed on screen (the
// windowing system's stand-in for "not occluded").
bool windowVisible(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return window.isVisible() && !window.isMinimized() && handle != nullptr && handle->isExposed();
}

} // namespace

AppCoordinator::AppCoordinator(std::unique_ptr<AudioService> audio, bool visualPreview, UserDefaults* preferences)
    : AppCoordinator(std::move(audio), visualPreview, preferences, Environment{})
{
}

AppCoordinator::AppCoordinator(std::unique_ptr<AudioService> audio, bool visualPreview, UserDefaults* preferences,
                               Environment environment, QObject* parent)
    : QObject(parent), audio_(std::move(audio)), visualPreview_(visualPreview), env_(std::move(environment)),
      guide_(std::make_unique<MicGuide>())
{
    // In the preview the pointer is dropped, so launchPreferences_ stays null, nothing is saved
    // later and start at launch begins as false.
    if (!visualPreview_) {
        launchPreferences_ = preferences;
        if (preferences != nullptr)
            startProcessingOnLaunch_ = preferences->boolean(startProcessingOnLaunchKey).value_or(false);
    }
    if (!env_.printLine)
        env_.printLine = writeStdoutLine;
    if (!env_.printError)
        env_.printError = writeStderrLine;
    if (!env_.hostSeconds)
        env_.hostSeconds = ov_host_seconds;
    if (!env_.exit)
        env_.exit = [](int status) {
            // Ending the event loop lets the normal teardown follow, which is fine here because
            // status 0 comes from quitStopped(), after the audio has closed.
            if (status == 0) {
                QCoreApplication::exit(0);
                return;
            }
            // The engine did not stop: tearing the object graph down would
            // wait for it again, so the process ends here.
            std::fflush(nullptr);
            ::_exit(status);
        };
    if (!env_.hideAllWindows)
        env_.hideAllWindows = hideTopLevelWindows;
    // Without a login item, refreshLoginItem() reports registration as disabled and setLoginItem()
    // does nothing.
    if (!env_.loginItem && !visualPreview_)
        env_.loginItem = standardLoginItem();
}

AppCoordinator::~AppCoordinator()
{
    // Windows and menus observe the service and the coordinator: they go
    // first, the service last.
    menus_.reset();
    // The explicit resets matter: left to reverse declaration order, guide_ and updates_ would be
    // destroyed before the menus and windows. audio_ is declared first, so it still goes last.
    windows_.reset();
    guide_.reset();
    updates_.reset();
}

void AppCoordinator::setGuide(std::unique_ptr<MicGuide> guide)
{
    guide_ = std::move(guide);
}

void AppCoordinator::setWindows(std::unique_ptr<ShellWindows> windows) { windows_ = std::move(windows); }
void AppCoordinator::setMenus(std::unique_ptr<ShellMenus> menus) { menus_ = std::move(menus); }
void AppCoordinator::setUpdates(std::unique_ptr<AppUpdating> updates) { updates_ = std::move(updates); }

bool AppCoordinator::hasArgument(std::string_view argument) const
{
    // Starts at 1 to skip the program path. An empty argument list simply finds nothing.
    for (std::size_t i = 1; i < env_.arguments.size(); ++i)
        if (env_.arguments[i] == argument)
            return true;
    return false;
}

void AppCoordinator::applicationDidFinishLaunching()
{
    if (started_)
        return;
    // Set before any step, so a repeated call cannot connect the signals twice.
    started_ = true;

    // 1. Appearance, delivered at once and on every change of the setting
    // or of the desktop's preference.
    connect(audio_.get(), &AudioService::appearanceChanged, this, [this] { applyAppearance(); });
    if (env_.systemColorScheme != nullptr)
        connect(env_.systemColorScheme, &SystemColorScheme::prefersDarkChanged, this, [this] { applyAppearance(); });
    // The signals report later changes only, so the current setting is applied once by hand,
    // before any window is shown.
    applyAppearance();

    // 2, 3. Sleep, wake, shutdown, session and screen lock.
    if (DesktopSession* session = env_.session) {
        connect(session, &DesktopSession::willSleep, this, [this] { audio_->prepareForSleep(); });
        connect(session, &DesktopSession::didWake, this, [this] {
            // Waking may reopen the route; a quit in progress must not.
            if (!terminating_)
                audio_->resumeAfterWake();
        });
        connect(session, &DesktopSession::willShutDown, this, [this] { quit(); });
        // Session and screen lock keep separate flags, because one may clear while the other
        // holds. If the screen locks and the session then becomes active again, the energy state
        // stays locked.
        connect(session, &DesktopSession::sessionActiveChanged, this, [this](bool active) {
            sessionInactive_ = !active;
            updateLock();
        });
        connect(session, &DesktopSession::screenLockedChanged, this, [this](bool locked) {
            screenLocked_ = locked;
            updateLock();
        });
    }

    // 5. Updates, 6. menus, status item and the main window.
    if (updates_)
        updates_->configure();
    if (menus_) {
        menus_->makeMenus();
        menus_->makeStatusItem();
    }
    showMain();

    // 7. Start at launch, once per process.
    if (!launchProcessing_.handled) {
        // Marked as handled even when the setting is off, so turning the setting on later does not
        // start audio in this run.
        launchProcessing_.handled = true;
        if (startProcessingOnLaunch_ && !visualPreview_)
            audio_->startAtLaunch();
    }

    // 8. Meter profile.
    if (hasArgument("--meter-profile")) {
        auto* timer = new QTimer(this);
        // The interval is in milliseconds: 5.0 seconds becomes 5000.
        timer->setInterval(static_cast<int>(meterProfileSeconds * 1000));
        connect(timer, &QTimer::timeout, this, [this] { reportMeterProfile(); });
        timer->start();
        meterProfileTimer_ = timer;
    }
}

void AppCoordinator::applicationShouldHandleReopen()
{
    if (!terminating_)
        showMain();
}

void AppCoordinator::setSection(Section section)
{
    if (section_ == section)
        return;
    const Section previous = section_;
    // Stored before the signal goes out, so a slot that reads section() already sees the new page.
    // The old one travels as the first argument.
    section_ = section;
    emit sectionChanged(previous, section);
}

void AppCoordinator::setLoginEnabled(bool value)
{
    if (loginEnabled_ == value)
        return;
    loginEnabled_ = value;
    emit loginEnabledChanged(value);
}

void AppCoordinator::setLoginMessage(std::string value)
{
    if (loginMessage_ == value)
        return;
    loginMessage_ = std::move(value);
    emit loginMessageChanged(loginMessage_);
}

void AppCoordinator::setStartProcessingOnLaunch(bool value)
{
    if (startProcessingOnLaunch_ != value) {
        startProcessingOnLaunch_ = value;
        emit startProcessingOnLaunchChanged(value);
    }
    // Saved even when the value did not change, so the store gains the key on the first call.
    if (launchPreferences_ != nullptr)
        launchPreferences_->setBool(startProcessingOnLaunchKey, value);
    // The text for an enabled login item depends on this setting, so the message has to be rebuilt
    // after the new value is stored.
    refreshLoginItem();
}

ColorScheme AppCoordinator::effectiveColorScheme(std::string_view appearance, bool desktopPrefersDark)
{
    if (appearance == "dark")
        return ColorScheme::dark;
    if (appearance == "light")
        return ColorScheme::light;
    return desktopPrefersDark ? ColorScheme::dark : ColorScheme::light;
}

void AppCoordinator::applyAppearance()
{
    const bool desktopDark = env_.systemColorScheme != nullptr && env_.systemColorScheme->prefersDark();
    const ColorScheme scheme = effectiveColorScheme(audio_->appearance(), desktopDark);
    // The scheme starts as light, so a first result of light sends no signal. Switching from
    // "system" to "dark" on a dark desktop sends none either.
    if (scheme == colorScheme_)
        return;
    colorScheme_ = scheme;
    emit colorSchemeChanged(scheme);
}

void AppCoordinator::updateLock()
{
    // An unlock may resume processing; a quit in progress must not.
    if (terminating_)
        return;
    // Either cause is enough, and both must clear to unlock.
    audio_->energy().setLocked(screenLocked_ || sessionInactive_);
}

void AppCoordinator::showMain()
{
    if (windows_)
        windows_->showMain();
}

void AppCoordinator::showTest()
{
    if (windows_)
        windows_->showTest();
}

void AppCoordinator::showSettings()
{
    if (windows_)
        windows_->showSettings();
}

void AppCoordinator::showEnergy()
{
    if (windows_)
        windows_->showEnergy();
}

void AppCoordinator::hideApplication()
{
    env_.hideAllWindows();
    audio_->noteWindowHidden("window.hidden");
}

void AppCoordinator::refreshLoginItem()
{
    // Published through the same setters as a real status, so observers need no special case for
    // the preview.
    if (visualPreview_ || !env_.loginItem) {
        setLoginEnabled(false);
        setLoginMessage("Login registration is disabled in this no-audio layout preview.");
        return;
    }
    // Asked afresh on each call, since the registration can change outside this process.
    const LoginItemStatus status = env_.loginItem->status();
    setLoginEnabled(status == LoginItemStatus::enabled);
    switch (status) {
    case LoginItemStatus::requiresApproval:
        setLoginMessage("Finish approval in System Settings → Login Items.");
        break;
    case LoginItemStatus::enabled:
        setLoginMessage(std::string("Orvane opens at sign-in. ")
                        + (startProcessingOnLaunch_ ? "Processing starts automatically; Listen Live stays off."
                                                    : "Your microphone stays off until you press Start."));
        break;
    case LoginItemStatus::notRegistered:
    case LoginItemStatus::notFound:
        setLoginMessage("Orvane will not open automatically at sign-in. You can still open it yourself.");
        break;
    }
}

void AppCoordinator::setLoginItem(bool on)
{
    if (visualPreview_ || !env_.loginItem)
        return;
    const std::optional<std::string> failure = on ? env_.loginItem->registerItem() : env_.loginItem->unregisterItem();
    // Must run before the failure text is set, because it overwrites loginMessage_. The enabled
    // flag then shows the real status even when the request failed.
    refreshLoginItem();
    if (failure)
        setLoginMessage("Couldn’t update launch at login: " + *failure);
}

void AppCoordinator::openLoginItems()
{
    if (!visualPreview_)
        refreshLoginItem();
}

void AppCoordinator::quit()
{
    if (terminating_)
        return;
    // Set first, so that a wake, unlock or reopen arriving from here on cannot restart audio or
    // bring a window back.
    terminating_ = true;
    guide_->stop();
    trace("QUIT_REQUESTED");

    // A stop that never completes would keep the process alive forever.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] {
        // The stop may have completed just before the timer fired; a finished quit must not end a
        // second time with status 1.
        if (quitFinished_)
            return;
        env_.printError("Orvane: processing did not stop within " + describe(env_.quitTimeoutSeconds)
                        + " s; quitting anyway");
        finishQuit(1);
    });
    // Converted to whole milliseconds, rounded to the nearest: 0.25 seconds gives 250.
    timer->start(static_cast<int>(std::lround(env_.quitTimeoutSeconds * 1000)));
    quitTimer_ = timer;

    // The process ends only with the route closed: a stop overtaken by
    // another operation completes too, so the service's state decides.
    const auto recheck = [this] {
        // Until the stop callback has arrived, an idle service does not prove the stop was carried
        // out, so signals before it are ignored.
        if (quitStopSeen_)
            quitStopped();
    };
    // Connected before stop() is called, so no change that happens during the call is missed.
    connect(audio_.get(), &AudioService::busyChanged, this, recheck);
    connect(audio_.get(), &AudioService::isRunningChanged, this, recheck);

    // The callback may run after the coordinator is gone. The guarded pointer is then null and the
    // callback does nothing.
    QPointer<AppCoordinator> self(this);
    audio_->stop("app.quit", [self] {
        if (self) {
            // Recorded before the check, so that if audio is still busy now, a later signal can
            // finish the quit through recheck.
            self->quitStopSeen_ = true;
            self->quitStopped();
        }
    });
}

void AppCoordinator::quitStopped()
{
    // Example: another operation overtakes the stop and the callback comes while busy() is true.
    // This returns, and the later busyChanged with both values false ends the process with 0.
    if (quitFinished_ || audio_->isRunning() || audio_->busy())
        return;
    trace("QUIT_AUDIO_STOPPED");
    finishQuit(0);
}

void AppCoordinator::finishQuit(int status)
{
    // Set before exit is called, so signals or a timeout that follow find the quit finished and
    // exit runs once.
    quitFinished_ = true;
    if (quitTimer_)
        quitTimer_->stop();
    env_.exit(status);
}

void AppCoordinator::trace(std::string_view event) const
{
    // Checked first, so without the flag neither the clock is read nor a line built.
    if (!hasArgument("--diagnostics"))
        return;
    env_.printLine("UI_EVENT " + describe(env_.hostSeconds()) + " " + std::string(event));
}

void AppCoordinator::reportMeterProfile()
{
    // Entries may be null, for windows not made yet; the last loop skips them.
    std::vector<QWidget*> roots;
    if (windows_) {
        roots.push_back(windows_->mainWindow());
        roots.push_back(windows_->testWindow());
    }
    if (menus_)
        roots.push_back(menus_->popoverWindow());

    // A std::function, because a plain lambda cannot call itself by name. The flag is worked out
    // once for the root and passed down, so "visible" tells the state of the window, not of the
    // single meter.
    const std::function<void(QWidget&, bool)> visit = [&](QWidget& view, bool visible) {
        // The cast crosses from the widget to the profiling interface and gives null for widgets
        // that are not meters.
        if (auto* meter = dynamic_cast<MeterProfiling*>(&view)) {
            nlohmann::json profile = meter->profileResult();
            if (profile.is_object()) {
                profile["visible"] = visible;
                profile["compact"] = meter->isCompact();
                try {
                    env_.printLine("METER_PROFILE " + profile.dump());
                } catch (const nlohmann::json::exception&) {
                    // Text that is not UTF-8 cannot be written; the profile
                    // still restarts.
                }
            }
            // Runs even when nothing was printed, so a profile covers just the time since the
            // previous report.
            meter->resetProfile();
        }
        // A child that is a window itself has its own visibility, so it is not reported under this
        // root's.
        for (QObject* child : view.children())
            if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr && !widget->isWindow())
                visit(*widget, visible);
    };
    for (QWidget* root : roots)
        if (root != nullptr)
            visit(*root, windowVisible(*root));
}

} // namespace ov
