#pragma once
// Watches the keyboard through a listen-only tap and reports whether one of
// the configured hold shortcuts is held. It fails open: whenever observation
// is not ready (no permission, tap refused or disabled, keys of unknown state
// after installation or sleep, no shortcut configured) it says why in one
// sentence, and the service keeps processing on. It never consumes, delays
// or changes an event. Main thread only.

#include "HoldShortcutObserving.h"
#include "KeyboardEventSource.h"
#include "ObservedHoldState.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace ov {

// Advanced on every tap removal; a callback of an older tap carries an older
// value and is ignored.
struct ShortcutObserverEpoch {
    std::uint64_t value = 0;
};

// Automatic re-installation after a loss: at most three per start, the
// first at once, then no sooner than 2 s and 4 s after the one before.
struct ShortcutRecoveryPolicy {
    int attempts = 0;
    // Uptime seconds.
    double nextAttemptAt = -std::numeric_limits<double>::infinity();
};

class HoldShortcutObserver final : public HoldShortcutObserving {
public:
    using Clock = std::function<double()>;

    // `uptime` gives system uptime seconds (default: the monotonic clock);
    // `scaleNS` is the nanoseconds per tick of the event timestamps' other
    // reading (1 on Linux, where stamps are nanoseconds).
    explicit HoldShortcutObserver(std::shared_ptr<KeyboardEventSource> source, Clock uptime = {}, double scaleNS = 1.0);
    // Removes the tap; no callback is made.
    ~HoldShortcutObserver() override;
    HoldShortcutObserver(const HoldShortcutObserver&) = delete;
    HoldShortcutObserver& operator=(const HoldShortcutObserver&) = delete;

    // A factory that makes observers over `source`.
    static ShortcutObserverFactory factory(std::shared_ptr<KeyboardEventSource> source, Clock uptime = {});

    void setOnChange(ChangeHandler handler) override { onChange_ = std::move(handler); }
    ShortcutObserverHealth health() const override { return health_; }
    std::optional<ShortcutHoldEvent> lastHoldEvent() const override { return lastHoldEvent_; }
    std::set<Uuid> activeIDs() const override { return inputState_.activeIDs(); }
    void setOnRecordEvent(RecordHandler handler) override { onRecordEvent_ = std::move(handler); }
    void start(const std::vector<HoldTrigger>& triggers, bool requestPermission) override;
    void stop() override;
    void validate() override;
    void resetForSleep() override;

    // The readiness issue last reported.
    const std::optional<std::string>& issue() const { return issue_; }
    bool enabled() const { return enabled_; }

    // One tap event in the observer's terms.
    static NormalizedHoldEvent normalize(const KeyboardEvent& event);

private:
    // What tap callbacks reach the observer through; cleared when the
    // observer goes, so late callbacks find nothing.
    struct Anchor {
        HoldShortcutObserver* observer;
    };

    // Some trigger includes Fn and a keyboard attached now can send it.
    bool fnRequired() const;
    void installTap();
    void removeTap();
    // Returns false when a handler destroyed the observer.
    bool fail(const std::string& issue);
    bool notifyChange(bool held);
    void receive(const KeyboardEvent& event, std::uint64_t epoch);
    void receiveDisabled(std::uint64_t epoch);
    std::optional<std::string> readinessIssue() const;

    std::shared_ptr<KeyboardEventSource> source_;
    Clock uptime_;
    std::shared_ptr<Anchor> anchor_;
    ShortcutObserverEpoch epoch_;
    std::unique_ptr<KeyboardTap> tap_;
    bool reportedHeld_ = false;
    bool sawConfiguredPress_ = false;
    ObservedHoldState inputState_;
    std::vector<HoldTrigger> triggers_;
    bool enabled_ = false;
    bool fnTriggered_ = false; // some trigger includes Fn
    ShortcutRecoveryPolicy recovery_;
    bool awaitingModifierRelease_ = false;
    double scaleNS_;
    ShortcutObserverHealth health_;
    std::optional<ShortcutHoldEvent> lastHoldEvent_;
    RecordHandler onRecordEvent_;
    ChangeHandler onChange_;
    std::optional<std::string> issue_;
};

} // namespace ov
