/*
 * Squares each frame's amplitudes into a three-slot ring and a separate running sum, and takes
 * roots and decibels only when packet fields are filled. The packet persists between calls, so
 * legacy fields set on every fifth frame ride unchanged in the packets between. The frame count
 * picks the ring slot, drives the hold clock and sets both cadences.
 */
#include "MeterWindow.h"

#include <cmath>

namespace ov {
namespace {

double mean(const std::array<double, 3>& values)
{
    return (values[0] + values[1] + values[2]) / 3.0;
}

} // namespace

std::optional<MeterPacket> MeterWindow::record(float inputRMS, float outputRMS, float inputPeak, float outputPeak,
                                               int session, double at)
{
    const double inputSquare = static_cast<double>(inputRMS) * inputRMS;
    const double outputSquare = static_cast<double>(outputRMS) * outputRMS;
    const auto slot = static_cast<std::size_t>(sequence_ % 3);
    input_[slot] = inputSquare;
    output_[slot] = outputSquare;
    legacyInput_ += inputSquare;
    legacyOutput_ += outputSquare;

    ++sequence_;
    // The holds run on frame time, 10 ms per frame.
    const double frameTime = static_cast<double>(sequence_) * 0.01;
    inputHold_.add(inputPeak, frameTime);
    outputHold_.add(outputPeak, frameTime);

    if (sequence_ % 5 == 0) {
        packet_.legacyInputDB = meterDB(std::sqrt(legacyInput_ / 5.0));
        packet_.legacyOutputDB = meterDB(std::sqrt(legacyOutput_ / 5.0));
        packet_.legacySequence = sequence_;
        packet_.legacyTime = at;
        legacyInput_ = 0.0;
        legacyOutput_ = 0.0;
    }

    // The mean always divides by 3, so no packet leaves until all slots are filled; packets 3 and
    // 4 still carry the idle legacy values.
    if (sequence_ < 3)
        return std::nullopt;

    packet_.session = session;
    packet_.sequence = sequence_;
    packet_.time = at;
    packet_.inputDB = meterDB(std::sqrt(mean(input_)));
    packet_.outputDB = meterDB(std::sqrt(mean(output_)));
    packet_.inputPeakDB = inputHold_.db();
    packet_.outputPeakDB = outputHold_.db();
    return packet_;
}

} // namespace ov
