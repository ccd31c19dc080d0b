#pragma once
// The application's identity, read from its bundle: the program finds its
// bundle from /proc/self/exe (".../Orvane.app/Contents/MacOS/Orvane") and
// reads Contents/Info.plist (an XML property list).

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ov {

struct AppIdentity {
    // The bundle folder (".../Orvane.app"); empty when the program does not
    // run from a bundle.
    std::filesystem::path bundlePath;
    std::filesystem::path executablePath;
    // Top-level values of Info.plist as text: strings as written (entities
    // decoded), booleans as "true"/"false", integers in decimal, reals in
    // their shortest form ("2.0"); dates, data and nested containers are left
    // out. Empty when the file is missing or malformed.
    std::map<std::string, std::string> info;

    std::optional<std::string> bundleIdentifier() const { return value("CFBundleIdentifier"); }
    std::optional<std::string> bundleVersion() const { return value("CFBundleVersion"); }
    std::optional<std::string> shortVersion() const { return value("CFBundleShortVersionString"); }
    std::optional<std::string> value(const std::string& key) const;

    // Reads the identity of a bundle at `bundle` (missing Info.plist gives
    // an empty info map).
    static AppIdentity forBundle(const std::filesystem::path& bundle, const std::filesystem::path& executable = {});
    // Finds the bundle that holds `executable`: the folder three levels up
    // when the path ends in "<name>.app/Contents/MacOS/<program>".
    static AppIdentity forExecutable(const std::filesystem::path& executable);
    // The running process (/proc/self/exe), read once and kept.
    static const AppIdentity& main();
};

// Parses the top-level dictionary of an XML property list into key/value
// texts; nested containers are skipped. Nothing on malformed input.
std::optional<std::map<std::string, std::string>> parsePlist(const std::string& xml);

} // namespace ov
