#pragma once
// The hold-shortcut observer as the service holds it, so that the layout
// preview can put a fixture in place of the keyboard. Main thread only.

#include "HoldTrigger.h"
#include "NormalizedHoldEvent.h"
#include "ShortcutHoldEvent.h"
#include "ShortcutObserverHealth.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ov {

class HoldShortcutObserving {
public:
    // `issue` says why observation is not ready; processing stays on while
    // it is set.
    using ChangeHandler = std::function<void(bool held, const std::optional<std::string>& issue)>;
    using RecordHandler = std::function<void(const NormalizedHoldEvent& event)>;

    virtual ~HoldShortcutObserving() = default;

    // Called when the held state, the readiness issue or the set of held
    // shortcuts changes, and after every (re)start, failure and sleep reset.
    // The handler may stop or destroy the observer.
    virtual void setOnChange(ChangeHandler handler) = 0;
    virtual ShortcutObserverHealth health() const = 0;
    // The latest reported hold change.
    virtual std::optional<ShortcutHoldEvent> lastHoldEvent() const = 0;
    // The triggers held now.
    virtual std::set<Uuid> activeIDs() const = 0;
    // Receives every normalised event while a shortcut is recorded; an
    // empty handler means no recording. The handler may stop or destroy the
    // observer.
    virtual void setOnRecordEvent(RecordHandler handler) = 0;
    virtual void start(const std::vector<HoldTrigger>& triggers, bool requestPermission) = 0;
    virtual void stop() = 0;
    // Periodic health check with re-installation; the service's 1 s refresh
    // calls it.
    virtual void validate() = 0;
    // The system goes to sleep: every latch drops and none forms until
    // every key is released.
    virtual void resetForSleep() = 0;
};

// Makes the observer when the service needs one.
using ShortcutObserverFactory = std::function<std::unique_ptr<HoldShortcutObserving>()>;

} // namespace ov
