// The two offline self tests pass on this bridge, and each fault they exist
// to catch makes the matching code come back.

#include "ov_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

TEST(BridgeSelfTest, BufferSelfTestPasses)
{
    testing::internal::CaptureStderr();
    const int32_t code = ov_bridge_buffer_self_test();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << errors;
    EXPECT_EQ(errors, "");
}

TEST(BridgeSelfTest, QualitySelfTestPassesAndReportsItsSteps)
{
    testing::internal::CaptureStdout();
    const int32_t code = ov_bridge_quality_self_test();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    double gap = 0;
    double recovery = 0;
    ASSERT_EQ(std::sscanf(output.c_str(),
                  "MEASURED offline render gap/recovery maximum adjacent step: %lf / %lf (constant 0.25 input)", &gap,
                  &recovery),
        2)
        << output;
    EXPECT_EQ(output.back(), '\n');
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
    // A 0.25 ramp over 144 samples, and the 240-sample crossfade back in.
    EXPECT_NEAR(gap, 0.25 / 144, 1e-7);
    EXPECT_NEAR(recovery, 0.25 / 240, 1e-7);
}

} // namespace
