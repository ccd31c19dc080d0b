/*
 * Finds how long the user has been idle by asking D-Bus services in order of preference and
 * remembering which one answered. seconds() goes straight to the remembered source through ask(),
 * and falls back to search() when there is no choice yet, the choice is too old or the source
 * fails. ask() turns a missing bus, a failed call and an implausible number into the same empty
 * result, so its callers need only one kind of fallback.
 */
#include "SessionIdleTime.h"

#include "Clocks.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QVariant>

#include <cmath>

namespace ov {
namespace {

constexpr int timeoutMs = 250;

// Zero passes, since it means the user is active now; NaN, infinity and negative values count as
// no answer.
std::optional<double> valid(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

} // namespace

SessionIdleTime::SessionIdleTime()
    : SessionIdleTime(QDBusConnection::sessionBus(), QDBusConnection::systemBus())
{
}

SessionIdleTime::SessionIdleTime(QDBusConnection session, QDBusConnection system, std::function<double()> uptime)
    : session_(std::move(session))
    , system_(std::move(system))
    , uptime_(uptime ? std::move(uptime) : std::function<double()>(uptimeSeconds))
{
}

std::optional<double> SessionIdleTime::seconds()
{
    const double now = uptime_();
    // Written as a negation so that a NaN from the clock also leads to a search. With searchedAt_
    // at 100, a call at 129 keeps the choice and one at 130 searches.
    if (source_ == Source::unknown || !(now - searchedAt_ < recheckSeconds))
        return search(now);
    // The failed search is remembered too, so no bus call is made until the recheck is due.
    if (source_ == Source::none)
        return std::nullopt;
    if (auto answer = ask(source_))
        return answer;
    return search(now); // the source in use stopped answering
}

std::optional<double> SessionIdleTime::search(double now)
{
    // Set before asking and also when nothing answers, so failed searches are spaced out like
    // successful ones.
    searchedAt_ = now;
    for (const Source candidate : {Source::mutter, Source::screenSaver, Source::logind}) {
        if (auto answer = ask(candidate)) {
            source_ = candidate;
            return answer;
        }
    }
    source_ = Source::none;
    return std::nullopt;
}

std::optional<double> SessionIdleTime::ask(Source source)
{
    switch (source) {
    case Source::mutter: {
        if (!session_.isConnected())
            return std::nullopt;
        QDBusInterface monitor("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                               "org.gnome.Mutter.IdleMonitor", session_);
        monitor.setTimeout(timeoutMs);
        const QDBusReply<quint64> reply = monitor.call("GetIdletime");
        if (!reply.isValid())
            return std::nullopt;
        return valid(double(reply.value()) / 1000.0);
    }
    case Source::screenSaver: {
        if (!session_.isConnected())
            return std::nullopt;
        QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                             "org.freedesktop.ScreenSaver", session_);
        saver.setTimeout(timeoutMs);
        const QDBusReply<uint> reply = saver.call("GetSessionIdleTime");
        if (!reply.isValid())
            return std::nullopt;
        return valid(double(reply.value()));
    }
    case Source::logind: {
        if (!system_.isConnected())
            return std::nullopt;
        QDBusInterface session("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                               "org.freedesktop.login1.Session", system_);
        session.setTimeout(timeoutMs);
        if (!session.isValid())
            return std::nullopt;
        const QVariant hint = session.property("IdleHint");
        const QVariant since = session.property("IdleSinceHintMonotonic");
        if (!hint.isValid() || !since.isValid())
            return std::nullopt;
        // While the hint is false the timestamp does not mark the start of an idle period, so it
        // is left out. With a true hint, an uptime of 500 s and a timestamp of 440000000 give 60
        // s.
        if (!hint.toBool())
            return 0.0;
        // Microseconds on CLOCK_MONOTONIC, the clock of uptimeSeconds().
        return valid(uptimeSeconds() - double(since.toULongLong()) / 1e6);
    }
    case Source::unknown:
    case Source::none:
        break;
    }
    return std::nullopt;
}

} // namespace ov
