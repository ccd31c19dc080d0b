#pragma once
// The application's main queue: tasks posted from any thread run on the
// thread of the Qt event loop (the thread that owns the QCoreApplication).

#include "MainQueue.h"

#include <memory>

class QObject;

namespace ov {

class QtMainQueue final : public MainQueue {
public:
    // Needs a QCoreApplication; tasks run on its thread. Create and destroy
    // on the main thread: tasks not run yet when the queue goes are dropped.
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    // Any thread.
    void async(Task task) override;
    // Any thread. The delay is measured from the moment the main thread
    // takes the request, at most one event-loop turn after the call.
    void after(double delaySeconds, Task task) override;

private:
    // Receiver of the queued calls; lives in the main thread, and deleting
    // it drops whatever was still queued for it.
    std::unique_ptr<QObject> context_;
};

} // namespace ov
