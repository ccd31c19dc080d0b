#pragma once
// The running delivery check as the worker holds it in its `verification`
// slot: the receiver helper process with the reference feed that writes to
// its standard input. The route verification library implements it; the
// worker only creates, starts and cancels it.

#include "CheckedExecutable.h"
#include "ReferenceFeeding.h"

#include <functional>
#include <memory>
#include <string>

namespace ov {

class LiveVerifying {
public:
    // One line of the receiver's standard output, or an "ERROR " line.
    using Event = std::function<void(const std::string& line)>;

    virtual ~LiveVerifying() = default;

    virtual ReferenceFeeding& feed() = 0;
    // Launches the receiver and starts reading its lines; they reach the
    // event function given at creation. Worker queue; returns at once.
    virtual void start() = 0;
    // Under the check's state lock: marks it cancelled (a cancelled check
    // never launches the receiver) and terminates the receiver if it runs.
    // The worker closes the feed first. Worker queue.
    virtual void cancel() = 0;
};

// Makes the check for the receiver program (checked and held open: the
// check starts that very file), the check length in whole seconds and the
// event function (which already crosses to the main queue). Installed by
// the application; without one the worker answers verify() with an
// "ERROR " line.
using LiveVerificationFactory = std::function<std::shared_ptr<LiveVerifying>(
    CheckedExecutable receiver, int seconds, LiveVerifying::Event event)>;

} // namespace ov
