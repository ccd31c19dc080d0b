#pragma once
// The layout preview's hold-shortcut observer: it watches no keyboard. It
// reports "not held" on every start and sleep reset and keeps the handlers,
// so that the preview's simulation item can feed a shortcut recording as a
// real key press would. Copies share their handlers: the service owns the
// copy its factory makes, the preview keeps the original. Main thread only.

#include "HoldShortcutObserving.h"

#include <memory>

namespace ov {

class PreviewShortcutObserver final : public HoldShortcutObserving {
public:
    PreviewShortcutObserver() : handlers_(std::make_shared<Handlers>()) {}

    void setOnChange(ChangeHandler handler) override { handlers_->onChange = std::move(handler); }
    void setOnRecordEvent(RecordHandler handler) override { handlers_->onRecordEvent = std::move(handler); }
    ShortcutObserverHealth health() const override { return {}; }
    std::optional<ShortcutHoldEvent> lastHoldEvent() const override { return std::nullopt; }
    std::set<Uuid> activeIDs() const override { return {}; }
    void start(const std::vector<HoldTrigger>&, bool) override { reportReleased(); }
    void stop() override {}
    void validate() override {}
    void resetForSleep() override { reportReleased(); }

    const ChangeHandler& onChange() const { return handlers_->onChange; }
    const RecordHandler& onRecordEvent() const { return handlers_->onRecordEvent; }

private:
    struct Handlers {
        ChangeHandler onChange;
        RecordHandler onRecordEvent;
    };

    void reportReleased() const
    {
        // A copy: the handler may replace itself or end the observer.
        if (ChangeHandler handler = handlers_->onChange)
            handler(false, std::nullopt);
    }

    std::shared_ptr<Handlers> handlers_;
};

} // namespace ov
