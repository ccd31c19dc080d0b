/*
 * Checks how command line arguments become a mode, a duration and a device, using a table of
 * argument lists and expected results. Parsing brings verification and observe durations into
 * range at once, but passes a paired duration on raw; the second test covers the separate step
 * that limits it.
 */
#include "ReceiverOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ov {
namespace {

using Mode = ReceiverOptions::Mode;

TEST(ReceiverOptions, ChoosesTheModeAndItsDuration)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<std::string> arguments; // after the program path
        Mode mode;
        // Verification durations end up within 5 to 45 seconds and observe durations within 5 to
        // 120, so "2" gives 5 and "500" gives 120. A missing or unreadable number gives the mode's
        // default: 45, 30, or 60 for paired levels.
        double seconds; // NaN: the raw NaN passes on
        std::string device = ReceiverOptions::loopbackUID;
    };
    const std::string privateMic = ReceiverOptions::privateMicrophoneUID;
    // Some rows settle precedence. The first of two "--seconds" wins, "--observe" outranks
    // "--seconds" even without a number of its own, and "--paired-levels" without a device leaves
    // the mode at verification. "0x1p3" is a hexadecimal float, 1 times 2 to the 3rd, hence 8.
    const Case cases[] = {
        { {}, Mode::verification, 45 },
        { { "--seconds", "8" }, Mode::verification, 8 },
        { { "--seconds", "2" }, Mode::verification, 5 },
        { { "--seconds", "100" }, Mode::verification, 45 },
        { { "--seconds", "abc" }, Mode::verification, 45 },
        { { "--seconds", "inf" }, Mode::verification, 45 },
        { { "--seconds" }, Mode::verification, 45 },
        { { "--seconds", "0x1p3" }, Mode::verification, 8 },
        { { "--seconds", "8", "--seconds", "20" }, Mode::verification, 8 },
        { { "--observe" }, Mode::observe, 30 },
        { { "--observe", "1" }, Mode::observe, 5 },
        { { "--observe", "500" }, Mode::observe, 120 },
        { { "--observe", "45", "--seconds", "8" }, Mode::observe, 45 },
        { { "--observe", "--seconds", "8" }, Mode::observe, 30 },
        { { "--owned-input", "--observe", "7" }, Mode::observe, 7, privateMic },
        { { "--self-test", "--owned-input" }, Mode::selfTest, 45 },
        { { "--paired-levels" }, Mode::verification, 45 },
        { { "--seconds", "8", "--paired-levels" }, Mode::verification, 8 },
        { { "--paired-levels", "mic", "--observe", "7.5" }, Mode::pairedLevels, 7.5 },
        { { "--paired-levels", "mic", "--observe", "nan" }, Mode::pairedLevels, nan },
        { { "--paired-levels", "mic", "--observe", "-inf" }, Mode::pairedLevels, -inf },
        { { "--paired-levels", "mic", "--observe", "300" }, Mode::pairedLevels, 300 },
        { { "--paired-levels", "mic" }, Mode::pairedLevels, 60 },
        { { "--paired-levels", "mic", "--observe" }, Mode::pairedLevels, 60 },
        { { "--paired-levels", "mic", "--observe", "soon" }, Mode::pairedLevels, 60 },
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments { "OrvaneReceiver" };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ReceiverOptions options = ReceiverOptions::parse(CommandLine(arguments));
        // The joined arguments label a failure, since all rows share the same checks.
        std::string shown;
        for (const auto& argument : c.arguments)
            shown += argument + " ";
        EXPECT_EQ(options.mode, c.mode) << shown;
        // NaN is unequal even to itself, so EXPECT_EQ would fail on a correct result.
        if (std::isnan(c.seconds)) {
            EXPECT_TRUE(std::isnan(options.seconds)) << shown;
        } else {
            EXPECT_EQ(options.seconds, c.seconds) << shown;
        }
        // The device is compared only in these two modes, so the self-test row with
        // "--owned-input" checks just mode and duration.
        if (c.mode == Mode::observe || c.mode == Mode::verification) {
            EXPECT_EQ(options.deviceUID, c.device) << shown;
        }
        if (c.mode == Mode::pairedLevels) {
            EXPECT_EQ(options.pairedUID, "mic") << shown;
        }
    }
}

TEST(ReceiverOptions, ClampsThePairedDurationWithNaNAsTheShortest)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The limits are 5 and 120: 0.5 rises to 5, 300 falls to 120 and 7.5 stays. The infinities go
    // to the nearer limit, while NaN, which has no order, must come out as 5.
    const std::pair<double, double> cases[] = {
        { 0.5, 5 }, { 7.5, 7.5 }, { 300, 120 }, { inf, 120 }, { -inf, 5 },
        { std::numeric_limits<double>::quiet_NaN(), 5 },
    };
    for (const auto& [given, used] : cases)
        EXPECT_EQ(ReceiverOptions::pairedSeconds(given), used) << given;
}

} // namespace
} // namespace ov
