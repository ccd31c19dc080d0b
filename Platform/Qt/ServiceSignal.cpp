/*
 * Ties a D-Bus signal subscription to the lifetime of an object: subscribe() connects a relay that
 * forwards each message to the handler, and destroying the returned object disconnects it.
 */
#include "ServiceSignal.h"

#include <QObject>

namespace ov {

// Receives the signal as a whole message (QtDBus passes the message itself
// to a slot that takes only a QDBusMessage).
class ServiceSignalSubscription::Relay final : public QObject {
    Q_OBJECT
public:
    explicit Relay(Handler handler)
        : handler_(std::move(handler))
    {
    }

public slots:
    void deliver(const QDBusMessage& message)
    {
        if (handler_)
            handler_(message);
    }

private:
    Handler handler_;
};

std::unique_ptr<ServiceSignalSubscription> ServiceSignalSubscription::subscribe(
    QDBusConnection bus, const ServiceSignal& signal, Handler handler)
{
    // QtDBus takes an empty service name as any sender, so such a subscription is refused.
    if (signal.service.isEmpty())
        return nullptr;
    auto relay = std::make_unique<Relay>(std::move(handler));
    // On failure the relay is destroyed here and the caller gets null.
    if (!bus.connect(signal.service, signal.path, signal.interface, signal.name, relay.get(),
            SLOT(deliver(QDBusMessage))))
        return nullptr;
    return std::unique_ptr<ServiceSignalSubscription>(
        new ServiceSignalSubscription(std::move(bus), signal, std::move(relay)));
}

ServiceSignalSubscription::ServiceSignalSubscription(
    QDBusConnection bus, ServiceSignal signal, std::unique_ptr<Relay> relay)
    : bus_(std::move(bus))
    , signal_(std::move(signal))
    , relay_(std::move(relay))
{
}

ServiceSignalSubscription::~ServiceSignalSubscription()
{
    // Repeats the arguments of the connect call, which is why signal_ is kept. The relay is still
    // alive here, since members are destroyed after this body.
    bus_.disconnect(signal_.service, signal_.path, signal_.interface, signal_.name, relay_.get(),
        SLOT(deliver(QDBusMessage)));
}

} // namespace ov

#include "ServiceSignal.moc"
