#pragma once
// What a receiver run does, from its command line (the rules of
// CommandLine.h): the first of these that applies wins.
//
//   --self-test                 the matcher's self test, nothing else
//   --paired-levels <uid>       paired levels of that physical input and the
//                               private microphone; ignored as the last
//                               argument; --observe <seconds> is its duration
//   --observe [seconds]         observe mode: 30 s, clamped to 5...120
//   otherwise                   verification: --seconds, 45 s, clamped to
//                               5...120 and then to at most 45
//   --owned-input               record the private microphone instead of the
//                               "BlackHole2ch_UID" loopback

#include "CommandLine.h"

#include <string>

namespace ov {

struct ReceiverOptions {
    enum class Mode { selfTest, pairedLevels, observe, verification };

    static constexpr const char* loopbackUID = "BlackHole2ch_UID";
    static constexpr const char* privateMicrophoneUID = "com.orvane.microphone.input.v1";

    Mode mode = Mode::verification;
    // The device of the capture modes.
    std::string deviceUID = loopbackUID;
    // Capture modes: the clamped duration. Paired levels: the raw value
    // after --observe (NaN and infinities pass on), 60 without one.
    double seconds = 45;
    // Paired levels: the physical input's uid.
    std::string pairedUID;

    static ReceiverOptions parse(const CommandLine& commandLine);

    // The paired-levels duration: 5...120, NaN as 5.
    static double pairedSeconds(double seconds);
};

} // namespace ov
