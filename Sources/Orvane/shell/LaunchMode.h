#pragma once
// Which program the process is: one of the two test applications (chosen
// by the bundle identifier it is packaged under), a headless command-line
// mode, or the menu-bar application. Decided once, before any window or
// audio object exists, by a fixed order of tests where the first match wins.

#include "AppIdentity.h"

#include <optional>
#include <string>
#include <vector>

namespace ov {

inline constexpr const char* layoutPreviewIdentifier = "com.orvane.ui-preview";
inline constexpr const char* meterTestIdentifier = "com.orvane.meter-tests";
inline constexpr const char* meterDemoOutputKey = "OrvaneMeterDemoOutput";

enum class LaunchMode {
    layoutPreview,
    meterTest,
    // The meter-test packaging without a usable output path: exit 2, silent.
    meterTestRefused,
    selfTest,
    listDevices,
    routeProbe,
    permissionStatus,
    // The menu-bar application, unless another instance runs.
    application,
};

struct LaunchRequest {
    std::optional<std::string> bundleIdentifier;
    // The Info.plist value of "OrvaneMeterDemoOutput", with its type.
    std::optional<PlistValue> meterDemoOutput;
    // The whole command line, program path first.
    std::vector<std::string> arguments;
};

struct LaunchChoice {
    LaunchMode mode = LaunchMode::application;
    // The meter test's output path, or the route probe's device uid.
    std::string value;
    // The route probe runs as the receiving side ("--probe-receiver").
    bool receiver = false;

    friend bool operator==(const LaunchChoice&, const LaunchChoice&) = default;
};

// Arguments are compared whole, exactly and case-sensitively, anywhere after
// the program path; an option never carries its value in the same argument.
LaunchChoice chooseLaunchMode(const LaunchRequest& request);

} // namespace ov
