/*
 * Hooks one parameterless slot to the signals of another object by walking its meta-object, so
 * that a callback runs on each emission.
 */
#include "ChangeSignals.h"

#include <QMetaMethod>

namespace ov {

ChangeRelay::ChangeRelay(QObject* context, std::function<void()> callback)
    : QObject(context), callback_(std::move(callback))
{
}

void ChangeRelay::follow(QObject* source)
{
    const QMetaObject* meta = source->metaObject();
    const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("fire()"));
    // Methods are indexed base class first, so starting here leaves out `destroyed` and
    // `objectNameChanged`.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            QObject::connect(source, method, this, slot);
    }
}

void ChangeRelay::fire()
{
    if (callback_)
        callback_();
}

} // namespace ov
