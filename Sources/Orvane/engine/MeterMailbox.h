#pragma once
// The hand-off of meter readings from the engine to the meter views. It
// keeps the latest two packets of the armed capture session under a lock
// that the engine only tries: a busy lock drops the packet, so the engine
// never waits. The views take the lock only to copy the state.

#include "MeterPacket.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace ov {

class MeterMailbox final {
public:
    // Name of the notification sent whenever the mailbox is armed or
    // deactivated.
    static constexpr std::string_view stateChanged = "Orvane.meterStateChanged";

    using StateObserver = std::function<void(const MeterMailbox&)>;
    using ObserverId = std::uint64_t;

    // Not armed; both packets idle with session -1.
    MeterMailbox() = default;
    MeterMailbox(const MeterMailbox&) = delete;
    MeterMailbox& operator=(const MeterMailbox&) = delete;

    // Expects `session` and resets both packets to its idle packet, then
    // notifies the observers. Main thread only; takes the lock.
    void arm(int session);
    // Expects no session and resets both packets to the idle packet of
    // session -1, then notifies the observers. Main thread only.
    void deactivate();

    // Stores `packet` when the lock is free at once, the mailbox is armed
    // for the packet's session and its sequence is newer than the latest;
    // the latest then becomes the previous. False when refused or dropped.
    // Worker queue; never blocks, never allocates.
    bool offer(const MeterPacket& packet);

    // The levels to show at `time` (uptime seconds, a little in the past):
    // the latest packet, with the legacy figures when `legacy`, otherwise
    // interpolated from the previous packet when the two belong to one
    // session and lie less than 0.04 s apart. Main thread.
    MeterPresentation presentation(double time, bool legacy) const;

    // Holds the lock while a view reads the armed session and the latest
    // packet; release it at once. Main thread.
    class Reading {
    public:
        std::optional<int> expected() const { return box_.expected_; }
        const MeterPacket& latest() const { return box_.latest_; }

    private:
        friend class MeterMailbox;
        explicit Reading(const MeterMailbox& box) : lock_(box.lock_), box_(box) {}
        std::unique_lock<std::mutex> lock_;
        const MeterMailbox& box_;
    };
    Reading read() const { return Reading(*this); }

    // Observers of arm() and deactivate(), called on the main thread after
    // the lock is released. Main thread only.
    ObserverId addStateObserver(StateObserver observer);
    void removeStateObserver(ObserverId id);

private:
    void notify();

    mutable std::mutex lock_;
    std::optional<int> expected_;
    MeterPacket previous_ = MeterPacket::idle(-1);
    MeterPacket latest_ = MeterPacket::idle(-1);

    // Main thread only; not guarded by the lock.
    std::vector<std::pair<ObserverId, StateObserver>> observers_;
    ObserverId nextObserver_ = 1;
};

} // namespace ov
