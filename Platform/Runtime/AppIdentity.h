#pragma once
// The application's identity, read from its bundle: the program finds its
// bundle from /proc/self/exe (".../Orvane.app/Contents/MacOS/Orvane") and
// reads Contents/Info.plist (an XML property list).

#include <filesystem>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace ov {

// One scalar value of a property list, with its type: <string>, <true/> or
// <false/>, <integer>, <real>.
using PlistValue = std::variant<std::string, bool, std::int64_t, double>;
using PlistDictionary = std::map<std::string, PlistValue>;

struct AppIdentity {
    // The bundle folder (".../Orvane.app"); empty when the program does not
    // run from a bundle.
    std::filesystem::path bundlePath;
    std::filesystem::path executablePath;
    // Top-level scalar values of Info.plist, each with its type (strings as
    // written, entities decoded); dates, data and nested containers are left
    // out. Empty when the file is missing or malformed.
    PlistDictionary info;

    std::optional<std::string> bundleIdentifier() const { return value("CFBundleIdentifier"); }
    std::optional<std::string> bundleVersion() const { return value("CFBundleVersion"); }
    std::optional<std::string> shortVersion() const { return value("CFBundleShortVersionString"); }
    // The value of `key` when it is a string; nothing when absent or of
    // another type (an <integer> is no string).
    std::optional<std::string> value(const std::string& key) const;
    // The value of `key` whatever its type.
    std::optional<PlistValue> object(const std::string& key) const;

    // Reads the identity of a bundle at `bundle` (missing Info.plist gives
    // an empty info map).
    static AppIdentity forBundle(const std::filesystem::path& bundle, const std::filesystem::path& executable = {});
    // Finds the bundle that holds `executable`: the folder three levels up
    // when the path ends in "<name>.app/Contents/MacOS/<program>".
    static AppIdentity forExecutable(const std::filesystem::path& executable);
    // The running process (/proc/self/exe), read once and kept.
    static const AppIdentity& main();
};

// Parses the top-level dictionary of an XML property list into typed
// values; nested containers are skipped. Nothing on malformed input.
std::optional<PlistDictionary> parsePlist(const std::string& xml);

} // namespace ov
