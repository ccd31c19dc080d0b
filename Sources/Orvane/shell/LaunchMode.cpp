/*
 * Tests the bundle identifier first and the command line after it, so a test packaging ignores its
 * arguments altogether. Among the options the order of the tests decides, not the order on the
 * command line.
 */
#include "LaunchMode.h"

#include <algorithm>

namespace ov {

namespace {

using Arguments = std::vector<std::string>;

// The first argument after the program path equal to `option`; end() when
// absent.
Arguments::const_iterator find(const Arguments& arguments, const std::string& option)
{
    // On an empty list begin() + 1 would already be past the end.
    if (arguments.empty())
        return arguments.end();
    return std::find(arguments.begin() + 1, arguments.end(), option);
}

bool has(const Arguments& arguments, const std::string& option) { return find(arguments, option) != arguments.end(); }

} // namespace

LaunchChoice chooseLaunchMode(const LaunchRequest& request)
{
    if (request.bundleIdentifier == layoutPreviewIdentifier)
        return {LaunchMode::layoutPreview, {}, false};
    if (request.bundleIdentifier == meterTestIdentifier) {
        // get_if gives null for a value of another type, so a number is refused just like a
        // missing key.
        const auto* path = request.meterDemoOutput ? std::get_if<std::string>(&*request.meterDemoOutput) : nullptr;
        if (path == nullptr)
            return {LaunchMode::meterTestRefused, {}, false};
        return {LaunchMode::meterTest, *path, false};
    }

    const Arguments& arguments = request.arguments;
    if (has(arguments, "--self-test"))
        return {LaunchMode::selfTest, {}, false};
    if (has(arguments, "--list-devices"))
        return {LaunchMode::listDevices, {}, false};
    // An option in last place has no value and is passed over. "--route-probe --probe-receiver X"
    // yields the uid "--probe-receiver" with receiver false, because the first option is tried
    // first and takes what follows it.
    for (const std::string option : {"--route-probe", "--probe-receiver"}) {
        const auto found = find(arguments, option);
        // The value is taken as it is, even when it looks like an option.
        if (found != arguments.end() && found + 1 != arguments.end())
            return {LaunchMode::routeProbe, *(found + 1), option == "--probe-receiver"};
    }
    if (has(arguments, "--permission-status"))
        return {LaunchMode::permissionStatus, {}, false};
    return {LaunchMode::application, {}, false};
}

} // namespace ov
