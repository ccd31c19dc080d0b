#include "QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>
#include <utility>

namespace ov {

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>())
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        context_->moveToThread(app->thread());
    }
}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(Task task)
{
    if (!task) {
        return;
    }
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

void QtMainQueue::after(double delaySeconds, Task task)
{
    if (!task) {
        return;
    }
    // QTimer counts in int milliseconds (about 24.8 days at most); round up
    // so that a task never runs before its delay.
    const double ms = std::ceil(delaySeconds * 1000.0);
    const int delayMs = !(ms > 0.0) ? 0 : ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
    QObject* context = context_.get();
    // The timer is started on the main thread: a single-shot timer started on
    // a thread without an event loop would never fire.
    QMetaObject::invokeMethod(
        context,
        [context, delayMs, task = std::move(task)]() mutable {
            QTimer::singleShot(delayMs, Qt::PreciseTimer, context, std::move(task));
        },
        Qt::QueuedConnection);
}

} // namespace ov
