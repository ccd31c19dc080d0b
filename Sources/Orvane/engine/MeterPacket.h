#pragma once
// One reading of the input and output meters, made by the engine every
// 10 ms and handed to the meter views through the MeterMailbox. Levels are
// meter dB: dBFS clamped to -60...0.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ov {

// 20 log10(v) clamped to -60...0 for an RMS or peak amplitude v; -60 when
// v is not a positive finite number.
inline double meterDB(double v)
{
    if (!(std::isfinite(v) && v > 0.0))
        return -60.0;
    return std::clamp(20.0 * std::log10(v), -60.0, 0.0);
}

struct MeterPacket {
    // Capture session; -1 in the idle packet of no session.
    int session = -1;
    // Frames of the route when the packet was made; 0 in an idle packet.
    std::uint64_t sequence = 0;
    // Uptime in seconds when the packet was made.
    double time = 0.0;
    // RMS over the last three frames (30 ms).
    double inputDB = -60.0;
    double outputDB = -60.0;
    // Held peaks.
    double inputPeakDB = -60.0;
    double outputPeakDB = -60.0;
    // RMS over the last five frames, updated every fifth frame (the older
    // meter motion), with the uptime and frame count of that update.
    double legacyInputDB = -60.0;
    double legacyOutputDB = -60.0;
    double legacyTime = 0.0;
    std::uint64_t legacySequence = 0;

    // The idle packet of `session`: sequence 0, time 0, every level -60 dB.
    static MeterPacket idle(int session)
    {
        MeterPacket packet;
        packet.session = session;
        return packet;
    }

    friend bool operator==(const MeterPacket&, const MeterPacket&) = default;
};

// What a meter view draws at one moment: whether the mailbox is armed, and
// the packet to show.
struct MeterPresentation {
    bool armed = false;
    MeterPacket packet;
};

} // namespace ov
