/*
 * Passes meter packets from offer() to presentation() through two slots under one lock. Packets
 * are accepted only after arm(), and arming again empties both slots, so levels of an earlier
 * session cannot blend into the new one. Observers are kept apart from the locked state.
 */
#include "MeterMailbox.h"

#include <algorithm>
#include <utility>

namespace ov {

void MeterMailbox::arm(int session)
{
    {
        std::lock_guard guard(lock_);
        expected_ = session;
        previous_ = MeterPacket::idle(session);
        latest_ = previous_;
    }
    // The lock is released by now; an observer that reads the mailbox would otherwise lock the
    // same mutex twice.
    notify();
}

void MeterMailbox::deactivate()
{
    {
        std::lock_guard guard(lock_);
        expected_.reset();
        previous_ = MeterPacket::idle(-1);
        latest_ = previous_;
    }
    notify();
}

bool MeterMailbox::offer(const MeterPacket& packet)
{
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    // Idle packets have sequence 0, so after arming the first accepted sequence is 1 or higher.
    if (!expected_ || *expected_ != packet.session || !(latest_.sequence < packet.sequence))
        return false;
    previous_ = latest_;
    latest_ = packet;
    return true;
}

MeterPresentation MeterMailbox::presentation(double time, bool legacy) const
{
    std::optional<int> expected;
    MeterPacket previous;
    MeterPacket latest;
    {
        std::lock_guard guard(lock_);
        expected = expected_;
        previous = previous_;
        latest = latest_;
    }

    MeterPresentation result{expected.has_value(), latest};
    if (legacy) {
        result.packet.sequence = latest.legacySequence;
        result.packet.time = latest.legacyTime;
        result.packet.inputDB = latest.legacyInputDB;
        result.packet.outputDB = latest.legacyOutputDB;
        return result;
    }
    const double d = latest.time - previous.time;
    // Sequence 0 is the idle packet left by arm(); blending from it would show a false rise from
    // -60.
    if (previous.sequence != 0 && previous.session == latest.session && d > 0.0 && d < 0.04) {
        // With packets at 1.00 and 1.01 s, time 1.005 gives 0.5, so -20 and -10 dB show as -15.
        // Later times hold the latest level, and peaks are not blended.
        const double f = std::clamp((time - previous.time) / d, 0.0, 1.0);
        result.packet.inputDB = previous.inputDB + (latest.inputDB - previous.inputDB) * f;
        result.packet.outputDB = previous.outputDB + (latest.outputDB - previous.outputDB) * f;
    }
    return result;
}

MeterMailbox::ObserverId MeterMailbox::addStateObserver(StateObserver observer)
{
    const ObserverId id = nextObserver_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void MeterMailbox::removeStateObserver(ObserverId id)
{
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void MeterMailbox::notify()
{
    // A copy, so an observer may add or remove observers.
    const auto observers = observers_;
    // An observer removed during this loop is still called this once.
    for (const auto& [id, observer] : observers) {
        if (observer)
            observer(*this);
    }
}

} // namespace ov
