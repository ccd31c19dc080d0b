#pragma once
// Runs a view's refresh on every change signal of an owner. The texts the
// views show are computed from many published values (the energy status
// title alone reads a dozen), so a view follows all of its owner's change
// signals rather than a hand-kept list that would miss one. Main thread
// only.

#include <QObject>

#include <functional>

namespace ov {

// Owned by `context`: the connections end with it.
class ChangeRelay final : public QObject {
    Q_OBJECT

public:
    ChangeRelay(QObject* context, std::function<void()> callback);
    // Every signal `source` declares (not QObject's own) runs the callback.
    void follow(QObject* source);

public slots:
    void fire();

private:
    std::function<void()> callback_;
};

} // namespace ov
