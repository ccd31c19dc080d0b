#pragma once
// Seconds since the user last touched keyboard or mouse, as the desktop
// session knows it. Asked in turn, the first that answers is used:
//   1. GNOME's idle monitor (org.gnome.Mutter.IdleMonitor.GetIdletime on
//      the session bus, milliseconds; X11 and Wayland sessions),
//   2. the freedesktop screen saver (org.freedesktop.ScreenSaver
//      .GetSessionIdleTime, seconds; KDE and others),
//   3. logind's idle hint of our session (IdleHint/IdleSinceHintMonotonic
//      on the system bus), which only turns true after the desktop's own
//      idle delay, so it answers 0 until then.
// Nothing when none answers: the away rule then never fires, which is the
// safe side for a microphone that should keep running.
//
// Which one answers is not settled for good: a service that stops
// answering (a desktop shell restarting, a name that another program held
// for a while) sends the lookup back to the top of the list at once, and
// every 30 s the list is asked again from the top, so a better source that
// appeared later, or one that returns after none answered, is found.

#include <QDBusConnection>

#include <functional>
#include <optional>

namespace ov {

class SessionIdleTime final {
public:
    // Main thread (needs a QCoreApplication).
    SessionIdleTime();
    // Over given buses, such as a test's private bus, and a clock of
    // seconds (system uptime by default).
    SessionIdleTime(QDBusConnection session, QDBusConnection system, std::function<double()> uptime = {});

    // How long a choice (or the finding that none answers) stands before
    // the list is asked again from the top.
    static constexpr double recheckSeconds = 30.0;

    // Main thread. Blocks for at most one short D-Bus round trip per source
    // asked (250 ms each); the sources are searched again only when the one
    // in use fails or every `recheckSeconds`.
    std::optional<double> seconds();

private:
    enum class Source { unknown, mutter, screenSaver, logind, none };
    std::optional<double> ask(Source source);

    std::optional<double> search(double now);

    QDBusConnection session_;
    QDBusConnection system_;
    std::function<double()> uptime_;
    Source source_ = Source::unknown;
    double searchedAt_ = 0;
};

} // namespace ov
