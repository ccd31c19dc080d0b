#pragma once
// The typed settings store ("the standard user defaults"). Values are
// bool, integer, double, string, data (bytes) or a string-to-string map;
// a missing key is told apart from a value of the wrong type.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ov {

using Data = std::vector<std::uint8_t>;
using StringMap = std::map<std::string, std::string>;

// A map that may hold values that are not text (kept so that a reader can
// tell "a dictionary with a non-text value" from "a string map").
struct DefaultsValue {
    using Storage = std::variant<bool, std::int64_t, double, std::string, Data, StringMap>;
    Storage value;
    // True when a stored dictionary had a value that was not text.
    bool mapHadNonText = false;
};

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The raw value, or nothing when the key is absent.
    virtual std::optional<DefaultsValue> object(const std::string& key) const = 0;
    virtual void set(const std::string& key, DefaultsValue value) = 0;
    virtual void remove(const std::string& key) = 0;

    bool contains(const std::string& key) const { return object(key).has_value(); }

    // Typed reads: nothing when absent or of another type. Integers and
    // doubles read as each other the way a property list number does.
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    // Nothing when absent, not a map, or a map with a non-text value.
    std::optional<StringMap> stringMap(const std::string& key) const;

    void setBool(const std::string& key, bool v) { set(key, {v}); }
    void setInteger(const std::string& key, std::int64_t v) { set(key, {v}); }
    void setDouble(const std::string& key, double v) { set(key, {v}); }
    void setString(const std::string& key, std::string v) { set(key, {std::move(v)}); }
    void setData(const std::string& key, Data v) { set(key, {std::move(v)}); }
    void setStringMap(const std::string& key, StringMap v) { set(key, {std::move(v)}); }
};

// In-memory store for tests and the layout preview (writes nothing).
class MemoryUserDefaults final : public UserDefaults {
public:
    std::optional<DefaultsValue> object(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;

private:
    std::map<std::string, DefaultsValue> values_;
};

// JSON file store ("Orvane/defaults.json" in the user's config folder),
// loaded once at construction, written atomically (temporary file of mode
// 0600 in the same folder, fsync, rename) on every change; the folder is
// created when missing. A corrupt or unreadable file starts empty; before
// the first write it is moved aside whole, as
// "defaults.json.unreadable-<UTC time>" (mode 0600), and when that cannot be
// done nothing is written over it. Main thread only.
//
// File format, version 1: every value carries its type, so that an integer 1
// and a double 1.0 stay apart and bytes survive:
//   {"format": "orvane.defaults", "version": 1, "values": {
//     "flag":  {"type": "bool",    "value": true},
//     "count": {"type": "integer", "value": 3},
//     "gain":  {"type": "double",  "value": 1.0},      (NaN, infinities: "nan", "inf", "-inf")
//     "name":  {"type": "string",  "value": "Desk"},
//     "key":   {"type": "data",    "value": "AAEC/w=="}, (base64, RFC 4648, padded)
//     "names": {"type": "map",     "value": {"a": "b"}}  ("nonText": true when the map had
//   }}                                                     values that were not text)
// Entries of an unknown type, or whose value does not fit their type, read as
// absent and are written back as they were until the key is set or removed;
// so is a map with values that are not text. Another format or version
// reads as corrupt. Text that is not valid UTF-8 is written with U+FFFD in
// place of each bad sequence.
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(std::filesystem::path file);
    // "~/.config/Orvane/defaults.json", with the home folder taken from the
    // password database (the program reads no environment variables, so
    // XDG_CONFIG_HOME is not consulted). Empty when the home folder is unknown;
    // a store on an empty path keeps its values in memory and reports every
    // write as failed.
    static std::filesystem::path standardPath();

    std::optional<DefaultsValue> object(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;

    // False after a failed write; the message says why.
    bool lastWriteOK() const { return lastError_.empty(); }
    const std::string& lastError() const { return lastError_; }
    // Why the file could not be loaded at construction (empty when it loaded
    // or did not exist); cleared by the first successful write.
    const std::string& loadError() const { return loadError_; }

    // A file that did not load, moved aside before the first write.
    struct KeptFile {
        std::filesystem::path file; // where it is now
        std::string reason; // why it did not load
    };
    using KeptHandler = std::function<void(const KeptFile&)>;
    // Called once when the file is moved aside (at once when that already
    // happened); an empty handler removes it.
    void setKeptHandler(KeptHandler handler);
    const std::optional<KeptFile>& keptFile() const { return kept_; }

private:
    void save();
    bool keepUnreadableFile();
    std::filesystem::path file_;
    std::map<std::string, DefaultsValue> values_;
    // Entries that read as absent, as JSON text, written back unchanged.
    std::map<std::string, std::string> unreadable_;
    std::string lastError_;
    std::string loadError_;
    bool fileToKeep_ = false; // a file is there that did not load
    std::optional<KeptFile> kept_;
    KeptHandler keptHandler_;
};

} // namespace ov
