#pragma once
// Seconds since the user last touched keyboard or mouse, as the desktop
// session knows it. Asked in turn, the first that answers wins and is kept:
//   1. GNOME's idle monitor (org.gnome.Mutter.IdleMonitor.GetIdletime on
//      the session bus, milliseconds; X11 and Wayland sessions),
//   2. the freedesktop screen saver (org.freedesktop.ScreenSaver
//      .GetSessionIdleTime, seconds; KDE and others),
//   3. logind's idle hint of our session (IdleHint/IdleSinceHintMonotonic
//      on the system bus), which only turns true after the desktop's own
//      idle delay, so it answers 0 until then.
// Nothing when none answers: the away rule then never fires, which is the
// safe side for a microphone that should keep running.

#include <QDBusConnection>

#include <optional>

namespace ov {

class SessionIdleTime final {
public:
    // Main thread (needs a QCoreApplication).
    SessionIdleTime();
    // Over given buses, such as a test's private bus.
    SessionIdleTime(QDBusConnection session, QDBusConnection system);

    // Main thread. Blocks for at most one short D-Bus round trip per source
    // still untried (250 ms each); a source that fails is not asked again.
    std::optional<double> seconds();

private:
    enum class Source { unknown, mutter, screenSaver, logind, none };
    std::optional<double> ask(Source source);

    QDBusConnection session_;
    QDBusConnection system_;
    Source source_ = Source::unknown;
};

} // namespace ov
