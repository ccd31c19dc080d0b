/*
 * Checks how meter packets pass from the engine to the views through a shared, locked mailbox. A
 * session must be armed before packets are offered, and an offer counts only for that session and
 * with a rising sequence number. Readers either hold a reading, which keeps the lock, or ask for a
 * presentation, which blends the last two packets or picks the legacy figures. Arming and
 * deactivating tell the observers once the lock is free again.
 */
#include "MeterMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace ov {
namespace {

// Peaks and legacy figures differ from the main ones, so a test can tell which set a presentation
// has used.
MeterPacket packet(int session, std::uint64_t sequence, double time = 1.0, double inputDB = -20.0,
                   double outputDB = -30.0)
{
    MeterPacket p;
    p.session = session;
    p.sequence = sequence;
    p.time = time;
    p.inputDB = inputDB;
    p.outputDB = outputDB;
    p.inputPeakDB = -10.0;
    p.outputPeakDB = -12.0;
    p.legacyInputDB = -21.0;
    p.legacyOutputDB = -31.0;
    p.legacyTime = time - 0.02;
    // Rounds down to a multiple of five: 3 gives 0, 7 gives 5 and 9 gives 5.
    p.legacySequence = sequence - sequence % 5;
    return p;
}

TEST(MeterMailboxTest, OffersAreAcceptedOnlyForTheArmedSessionAndNewerSequences)
{
    struct Offer {
        std::string name;
        MeterPacket packet;
        bool accepted;
    };
    MeterMailbox box;
    EXPECT_FALSE(box.offer(packet(7, 3))) << "not armed";
    box.arm(7);
    // Rows run in order against one mailbox, so each depends on the packets accepted before it.
    // The packet of session 6 has a newer sequence and is refused for its session alone.
    const Offer offers[] = {
        {"first", packet(7, 3), true},
        {"same sequence", packet(7, 3), false},
        {"older sequence", packet(7, 2), false},
        {"earlier route", packet(6, 4), false},
        {"next", packet(7, 4), true},
        {"skipping ahead", packet(7, 9), true},
    };
    for (const Offer& o : offers)
        EXPECT_EQ(box.offer(o.packet), o.accepted) << o.name;
    EXPECT_EQ(box.read().latest(), packet(7, 9));

    box.arm(8);
    EXPECT_FALSE(box.offer(packet(7, 10))) << "packets of the old route after re-arming";
    // Sequence 3 is lower than the 9 accepted earlier, so arming must also forget the last
    // sequence number.
    EXPECT_TRUE(box.offer(packet(8, 3)));
}

// The engine's offer never waits: while a view holds the lock the offer is
// dropped at once and the mailbox keeps what it had.
TEST(MeterMailboxTest, AnOfferWhileAViewHoldsTheLockIsDroppedWithoutWaiting)
{
    MeterMailbox box;
    box.arm(1);
    ASSERT_TRUE(box.offer(packet(1, 3)));
    {
        // Holds the lock until the end of this block, so the offer has to come from a second
        // thread while it is alive.
        const MeterMailbox::Reading reading = box.read();
        std::atomic<int> result{-1};
        // If offer() waited for the lock, this join would never return.
        std::thread worker([&] { result = box.offer(packet(1, 4)) ? 1 : 0; });
        worker.join();
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(reading.latest().sequence, 3u);
    }
    EXPECT_EQ(box.read().latest().sequence, 3u);
    // The very packet that was dropped is accepted now, so a dropped offer must not advance the
    // stored sequence.
    EXPECT_TRUE(box.offer(packet(1, 4)));
}

TEST(MeterMailboxTest, DeactivatedMailboxPresentsTheIdlePacket)
{
    MeterMailbox box;
    box.arm(3);
    ASSERT_TRUE(box.offer(packet(3, 3)));
    box.deactivate();
    for (bool legacy : {false, true}) {
        const MeterPresentation p = box.presentation(5.0, legacy);
        EXPECT_FALSE(p.armed);
        EXPECT_EQ(p.packet, MeterPacket::idle(-1));
        EXPECT_EQ(p.packet.inputDB, -60.0);
        EXPECT_EQ(p.packet.outputPeakDB, -60.0);
    }
    // Session and sequence would both fit; the offer fails because deactivating has disarmed the
    // mailbox.
    EXPECT_FALSE(box.offer(packet(3, 4)));
    EXPECT_FALSE(box.read().expected().has_value());
}

TEST(MeterMailboxTest, PresentationInterpolatesBetweenCloseNeighboursOnly)
{
    struct Case {
        std::string name;
        double gap;
        double at;
        double inputDB;
        double outputDB;
    };
    // The two packets are at -30 and -20 dB on the input side. Halfway between them gives -25, and
    // times outside the pair are held at the nearer packet. At 45 ms apart they are not blended,
    // and the latest is shown as it is.
    const Case cases[] = {
        {"halfway, 10 ms apart", 0.010, 0.005, -25.0, -35.0},
        {"before the previous", 0.010, -1.0, -30.0, -40.0},
        {"after the latest", 0.010, 1.0, -20.0, -30.0},
        {"45 ms apart", 0.045, 0.020, -20.0, -30.0},
    };
    for (const Case& c : cases) {
        MeterMailbox box;
        box.arm(2);
        ASSERT_TRUE(box.offer(packet(2, 3, 10.0, -30.0, -40.0)));
        ASSERT_TRUE(box.offer(packet(2, 4, 10.0 + c.gap, -20.0, -30.0)));
        const MeterPresentation p = box.presentation(10.0 + c.at, false);
        EXPECT_TRUE(p.armed) << c.name;
        EXPECT_NEAR(p.packet.inputDB, c.inputDB, 1e-9) << c.name;
        EXPECT_NEAR(p.packet.outputDB, c.outputDB, 1e-9) << c.name;
        EXPECT_EQ(p.packet.inputPeakDB, -10.0) << c.name << ": peaks stay those of the latest";
    }

    // Right after arming, the previous packet is the idle one: no blend.
    MeterMailbox box;
    box.arm(4);
    ASSERT_TRUE(box.offer(packet(4, 3, 10.0)));
    // The time lies 5 ms before the packet. Blending with the idle packet would pull the level
    // towards -60.
    EXPECT_EQ(box.presentation(9.995, false).packet.inputDB, -20.0);
}

TEST(MeterMailboxTest, LegacyPresentationUsesTheFiveFrameFigures)
{
    MeterMailbox box;
    box.arm(2);
    ASSERT_TRUE(box.offer(packet(2, 7, 10.0)));
    const MeterPresentation p = box.presentation(10.0, true);
    // Packet 7 carries the legacy figures of frame 5, and the presentation takes over their
    // sequence and time as well as their levels.
    EXPECT_EQ(p.packet.sequence, 5u);
    EXPECT_EQ(p.packet.time, 9.98);
    EXPECT_EQ(p.packet.inputDB, -21.0);
    EXPECT_EQ(p.packet.outputDB, -31.0);
    EXPECT_EQ(p.packet.session, 2);
}

// Observers run after the lock is released, so they may read the mailbox.
TEST(MeterMailboxTest, ArmAndDeactivateNotifyObserversOutsideTheLock)
{
    MeterMailbox box;
    std::vector<bool> armed;
    // The observer itself asks for a presentation, which needs the lock, so a call made under the
    // lock could not finish.
    const auto id = box.addStateObserver([&](const MeterMailbox& b) { armed.push_back(b.presentation(0, false).armed); });
    box.arm(1);
    box.deactivate();
    box.removeStateObserver(id);
    box.arm(2);
    EXPECT_EQ(armed, (std::vector<bool>{true, false}));
    EXPECT_EQ(MeterMailbox::stateChanged, "Orvane.meterStateChanged");
}

} // namespace
} // namespace ov
