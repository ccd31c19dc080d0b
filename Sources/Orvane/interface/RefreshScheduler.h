#pragma once
// Coalesces the refreshes a burst of published changes asks for into one
// deferred call: a reconfiguration of shortcut observation alone publishes
// five or six values in a row, and the view needs to lay itself out once.
// Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>

namespace ov {

class RefreshScheduler {
public:
    // `refresh` runs on the owner's thread, at most once per turn of the
    // event loop; never after `owner` is gone.
    RefreshScheduler(QObject* owner, std::function<void()> refresh)
        : owner_(owner), refresh_(std::move(refresh))
    {
    }

    void schedule()
    {
        if (pending_ || !owner_)
            return;
        pending_ = true;
        QMetaObject::invokeMethod(
            owner_.data(),
            [this, owner = owner_] {
                if (!owner)
                    return;
                pending_ = false;
                refresh_();
            },
            Qt::QueuedConnection);
    }

    bool pending() const { return pending_; }

private:
    QPointer<QObject> owner_;
    std::function<void()> refresh_;
    bool pending_ = false;
};

} // namespace ov
