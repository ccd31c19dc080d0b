#include "OrvaneApp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ov {
namespace {

// Runners that record which one ran, with what, and answer a status of
// their own so that the test sees whose status came back.
struct Recorder {
    // Calls in the order they happened, the instance check included, so a test also sees a check
    // that ran too early or not at all.
    std::vector<std::string> ran;
    bool otherInstance = false;

    // The runners capture this recorder by pointer, so it must outlive them and stay where it is.
    LaunchRunners runners()
    {
        LaunchRunners r;
        r.layoutPreview = [this] { return note("preview", 10); };
        r.meterTest = [this](const std::string& path) { return note("meter " + path, 11); };
        r.selfTest = [this] { return note("self-test", 12); };
        // This runner and permissionStatus answer 0, so for these two it is the log, not the
        // status, that shows they ran.
        r.listDevices = [this] { return note("list-devices", 0); };
        r.routeProbe = [this](const std::string& uid, bool receiver) {
            return note((receiver ? "receiver " : "sender ") + uid, 13);
        };
        r.permissionStatus = [this] { return note("permission", 0); };
        // Answers a bool, not a status. When it says true, the 0 expected from the launch comes
        // from OrvaneApp::run itself.
        r.anotherInstanceRuns = [this] {
            ran.push_back("instance-check");
            return otherInstance;
        };
        r.application = [this] { return note("application", 14); };
        return r;
    }

    int note(std::string what, int status)
    {
        ran.push_back(std::move(what));
        return status;
    }
};

struct LaunchCase {
    const char* name;
    // Empty means that the bundle has no identifier, which differs from an unknown one: the
    // instance check is then skipped.
    std::optional<std::string> identifier;
    // Holds a value of whatever plist type, so the table can tell a missing key from one with the
    // wrong type; both must end with 2.
    std::optional<PlistValue> meterOutput;
    std::vector<std::string> arguments; // after the program path
    bool otherInstance;
    std::vector<std::string> expectedRuns;
    int expectedStatus;
};

// GoogleTest finds this by argument type and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class LaunchTableTest : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchTableTest, RunsTheFirstMatchingMode)
{
    const LaunchCase& c = GetParam();
    Recorder recorder;
    recorder.otherInstance = c.otherInstance;
    LaunchRequest request;
    request.bundleIdentifier = c.identifier;
    request.meterDemoOutput = c.meterOutput;
    // The first argument is the program path, as in argv; the case's own arguments follow it.
    request.arguments.push_back("/opt/Orvane.app/Contents/MacOS/Orvane");
    request.arguments.insert(request.arguments.end(), c.arguments.begin(), c.arguments.end());

    EXPECT_EQ(OrvaneApp::run(request, recorder.runners()), c.expectedStatus);
    EXPECT_EQ(recorder.ran, c.expectedRuns);
}

// An ordinary identifier, matching neither packaging, so the command line decides.
const std::string app = "com.orvane.prototype";
using Runs = std::vector<std::string>;

// Status 2 belongs to no runner: it comes with an empty log, so the launch refused before calling
// one. In the trailing probe case, --route-probe is last and has no value, so it does not match;
// --probe-receiver takes X and its runner gives 13. Case names become test names, hence letters
// and underscores without spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchTableTest,
    testing::Values(
        // The two packagings ignore the command line.
        LaunchCase{"preview", "com.orvane.ui-preview", {}, {"--self-test", "--list-devices"}, false, Runs{"preview"}, 10},
        LaunchCase{"meter_test_with_a_path", "com.orvane.meter-tests", PlistValue(std::string("/tmp/out.json")),
                   {"--self-test"}, false, Runs{"meter /tmp/out.json"}, 11},
        LaunchCase{"meter_test_without_the_key", "com.orvane.meter-tests", {}, {"--self-test"}, false, Runs{}, 2},
        LaunchCase{"meter_test_with_an_integer", "com.orvane.meter-tests", PlistValue(std::int64_t{5}), {}, false,
                   Runs{}, 2},
        LaunchCase{"meter_test_with_a_boolean", "com.orvane.meter-tests", PlistValue(true), {}, true, Runs{}, 2},
        LaunchCase{"identifiers_compare_case_sensitively", "com.orvane.UI-preview", {}, {}, false,
                   Runs{"instance-check", "application"}, 14},
        // The command-line modes, in their order.
        LaunchCase{"self_test_before_devices", app, {}, {"--self-test", "--list-devices"}, false, Runs{"self-test"}, 12},
        LaunchCase{"self_test_before_the_probe", app, {}, {"--route-probe", "--self-test"}, false, Runs{"self-test"},
                   12},
        LaunchCase{"devices_before_permission", app, {}, {"--list-devices", "--permission-status"}, false,
                   Runs{"list-devices"}, 0},
        LaunchCase{"a_trailing_probe_falls_to_the_receiver", app, {}, {"--probe-receiver", "X", "--route-probe"},
                   false, Runs{"receiver X"}, 13},
        LaunchCase{"the_sender_comes_first", app, {}, {"--route-probe", "A", "--probe-receiver", "B"}, false,
                   Runs{"sender A"}, 13},
        LaunchCase{"the_first_probe_option_counts", app, {}, {"--route-probe", "A", "--route-probe", "B"}, false,
                   Runs{"sender A"}, 13},
        LaunchCase{"a_value_may_look_like_an_option", app, {}, {"--route-probe", "--permission-status"}, false,
                   Runs{"sender --permission-status"}, 13},
        LaunchCase{"permission_status", app, {}, {"--diagnostics", "--permission-status"}, true, Runs{"permission"}, 0},
        // Whole arguments only: no joined values, no other case, no prefixes.
        LaunchCase{"no_joined_values", app, {}, {"--route-probe=A", "--Self-Test", "--list-device"}, false,
                   Runs{"instance-check", "application"}, 14},
        LaunchCase{"a_lone_probe_option_starts_the_application", app, {}, {"--route-probe"}, false,
                   Runs{"instance-check", "application"}, 14},
        // The program path is not an argument.
        LaunchCase{"second_launch_activates_the_first", app, {}, {"--diagnostics"}, true, Runs{"instance-check"}, 0},
        LaunchCase{"without_an_identifier_no_instance_check", {}, {}, {}, true, Runs{"application"}, 14}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST(LaunchModeTest, TheProgramPathIsNotAnArgument)
{
    LaunchRequest request;
    // The option stands in the program path's place, so it must be passed over and the application
    // chosen.
    request.arguments = {"--self-test"};
    EXPECT_EQ(chooseLaunchMode(request).mode, LaunchMode::application);
}

TEST(LaunchModeTest, PermissionLineAndMissingModes)
{
    EXPECT_EQ(OrvaneApp::permissionStatusLine(0),
              "Microphone authorization: 0 (0=not requested, 1=restricted, 2=denied, 3=authorized)");
    // Capture has to begin before the call, and fetching the text ends it and restores stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(OrvaneApp::missingMode("--self-test"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Orvane: --self-test is not part of this build\n");
}

} // namespace
} // namespace ov
