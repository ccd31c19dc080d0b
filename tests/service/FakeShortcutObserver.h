#pragma once
// A keyboard for service tests: the factory makes observers that the test
// drives by hand (hold, release, an issue, recorded key events). The
// keyboard keeps the change handler of every observer it made, so a test can
// send a late callback of an observer the service has already replaced.

#include "HoldShortcutObserving.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ov::testing {

class FakeKeyboard;

class FakeShortcutObserver final : public HoldShortcutObserving {
public:
    explicit FakeShortcutObserver(FakeKeyboard& keyboard) : keyboard_(keyboard) {}
    ~FakeShortcutObserver() override;

    void setOnChange(ChangeHandler handler) override;
    ShortcutObserverHealth health() const override { return health_; }
    std::optional<ShortcutHoldEvent> lastHoldEvent() const override { return lastHoldEvent_; }
    std::set<Uuid> activeIDs() const override { return held_; }
    void setOnRecordEvent(RecordHandler handler) override { onRecordEvent_ = std::move(handler); }
    void start(const std::vector<HoldTrigger>& triggers, bool requestPermission) override;
    void stop() override { running = false; }
    void validate() override { ++validations; }
    void resetForSleep() override { ++sleepResets; }

    // --- Driving ----------------------------------------------------------
    // The triggers `ids` are held (empty: released) at `at` uptime seconds.
    void hold(const std::set<Uuid>& ids, double at)
    {
        held_ = ids;
        lastHoldEvent_ = ShortcutHoldEvent{!ids.empty(), false, at, std::nullopt};
        change(!ids.empty(), issue_);
    }
    void release(double at) { hold({}, at); }
    // Observation becomes not ready (or ready again with nothing).
    void report(const std::optional<std::string>& issue)
    {
        issue_ = issue;
        change(!held_.empty(), issue_);
    }
    void record(const NormalizedHoldEvent& event)
    {
        const RecordHandler handler = onRecordEvent_; // the handler may destroy this observer
        if (handler) {
            handler(event);
        }
    }

    std::vector<HoldTrigger> triggers;
    bool requestedPermission = false;
    bool running = false;
    bool recording() const { return static_cast<bool>(onRecordEvent_); }
    int validations = 0;
    int sleepResets = 0;
    ShortcutObserverHealth health_{true, true, false, false, false, 0, 0, 0};

private:
    void change(bool held, const std::optional<std::string>& issue)
    {
        const ChangeHandler handler = onChange_;
        if (handler) {
            handler(held, issue);
        }
    }

    FakeKeyboard& keyboard_;
    ChangeHandler onChange_;
    RecordHandler onRecordEvent_;
    std::set<Uuid> held_;
    std::optional<std::string> issue_;
    std::optional<ShortcutHoldEvent> lastHoldEvent_;
};

class FakeKeyboard {
public:
    ShortcutObserverFactory factory()
    {
        return [this] {
            ++made;
            auto observer = std::make_unique<FakeShortcutObserver>(*this);
            live = observer.get();
            return std::unique_ptr<HoldShortcutObserving>(std::move(observer));
        };
    }

    // A late change report of the observer made `index`-th (from 0), even
    // when the service has dropped it since.
    void lateChange(std::size_t index, bool held, const std::optional<std::string>& issue)
    {
        const auto handler = handlers.at(index);
        if (handler) {
            handler(held, issue);
        }
    }

    // The observer the service holds now, or none.
    FakeShortcutObserver* live = nullptr;
    int made = 0;
    // The readiness issue every observer reports when it starts.
    std::optional<std::string> issueOnStart;
    std::vector<HoldShortcutObserving::ChangeHandler> handlers;
};

inline FakeShortcutObserver::~FakeShortcutObserver()
{
    if (keyboard_.live == this) {
        keyboard_.live = nullptr;
    }
}

inline void FakeShortcutObserver::setOnChange(ChangeHandler handler)
{
    onChange_ = handler;
    keyboard_.handlers.push_back(std::move(handler));
}

inline void FakeShortcutObserver::start(const std::vector<HoldTrigger>& started, bool requestPermission)
{
    triggers = started;
    requestedPermission = requestPermission;
    running = true;
    // A real observer reports right after every start.
    report(keyboard_.issueOnStart);
}

} // namespace ov::testing
