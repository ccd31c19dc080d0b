#pragma once
// The desktop session as the shell sees it: system sleep and wake, system
// shutdown, whether our login session is the active one, and whether the
// screen is locked. LogindDesktopSession reads them from logind and the
// screen savers over D-Bus; tests use FakeDesktopSession. Main thread.

#include <QObject>

namespace ov {

class DesktopSession : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DesktopSession() override = default;

    // The latest known states (active and unlocked until told otherwise).
    virtual bool sessionActive() const = 0;
    virtual bool screenLocked() const = 0;

signals:
    // The system is about to sleep; the sleep waits a few seconds for the
    // handlers of this signal to return.
    void willSleep();
    void didWake();
    // The system is shutting down or rebooting.
    void willShutDown();
    void sessionActiveChanged(bool active);
    void screenLockedChanged(bool locked);
};

// Emits what a test tells it to.
class FakeDesktopSession final : public DesktopSession {
    Q_OBJECT

public:
    using DesktopSession::DesktopSession;

    bool sessionActive() const override { return active_; }
    bool screenLocked() const override { return locked_; }

    void sleep() { emit willSleep(); }
    void wake() { emit didWake(); }
    void shutDown() { emit willShutDown(); }
    void setSessionActive(bool active)
    {
        if (active_ == active)
            return;
        active_ = active;
        emit sessionActiveChanged(active);
    }
    void setScreenLocked(bool locked)
    {
        if (locked_ == locked)
            return;
        locked_ = locked;
        emit screenLockedChanged(locked);
    }

private:
    bool active_ = true;
    bool locked_ = false;
};

} // namespace ov
