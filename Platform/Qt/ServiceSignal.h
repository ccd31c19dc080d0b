#pragma once
// Subscribing to a signal of a desktop service (logind's PrepareForSleep,
// the screen saver's ActiveChanged). The service is always named: a
// subscription without one matches the signal from every sender, so any
// program on the session bus could tell us that the screen locked or the
// machine goes to sleep. With the name, QtDBus delivers only what the
// name's current owner sends, and follows the name to a new owner when the
// service restarts.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <functional>
#include <memory>

namespace ov {

struct ServiceSignal {
    QString service; // "org.freedesktop.login1"; never empty
    QString path;
    QString interface;
    QString name;
};

// One subscription; destroying it ends it. Lives on the thread that made
// it, which must run an event loop; the handler runs there.
class ServiceSignalSubscription {
public:
    using Handler = std::function<void(const QDBusMessage&)>;

    // Nothing when the signal names no service or the bus refuses.
    static std::unique_ptr<ServiceSignalSubscription> subscribe(
        QDBusConnection bus, const ServiceSignal& signal, Handler handler);

    ~ServiceSignalSubscription();
    ServiceSignalSubscription(const ServiceSignalSubscription&) = delete;
    ServiceSignalSubscription& operator=(const ServiceSignalSubscription&) = delete;

    class Relay;

private:
    ServiceSignalSubscription(QDBusConnection bus, ServiceSignal signal, std::unique_ptr<Relay> relay);

    QDBusConnection bus_;
    ServiceSignal signal_;
    std::unique_ptr<Relay> relay_;
};

} // namespace ov
