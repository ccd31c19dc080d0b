/*
 * Typed settings behind one interface, kept in memory alone or backed by a JSON file. The typed
 * reads all go through the virtual object(), which hands out a copy of the stored value, and then
 * check or convert its type. The file store reads its file once at construction, sorting entries
 * into decoded values and raw text it could not fully read. Each set, and each remove that drops
 * something, rebuilds the whole document from both and replaces the file. A file that did not load
 * must first be moved aside, or nothing is written.
 */
#include "UserDefaults.h"

#include "Base64.h"
#include "UserFolders.h"

#include "LineWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

namespace ov {

namespace {

using Json = nlohmann::json;

// save() writes this name and version and the constructor demands both, so changing either makes
// every existing file count as unknown, to be moved aside at the next save.
constexpr const char* kFormatName = "orvane.defaults";
constexpr int kFormatVersion = 1;

// ---- the tagged JSON form of one value ----

Json encodeValue(const DefaultsValue& value)
{
    Json entry = Json::object();
    // The branch is picked at compile time from the alternative held, so the tag always matches
    // the C++ type: 1 as std::int64_t is tagged "integer", 1.0 as double "double".
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                entry["type"] = "bool";
                entry["value"] = v;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                entry["type"] = "integer";
                entry["value"] = v;
            } else if constexpr (std::is_same_v<T, double>) {
                entry["type"] = "double";
                // JSON has no NaN or infinity; they travel as text.
                if (std::isnan(v)) {
                    entry["value"] = "nan";
                } else if (std::isinf(v)) {
                    entry["value"] = v > 0 ? "inf" : "-inf";
                } else {
                    entry["value"] = v;
                }
            } else if constexpr (std::is_same_v<T, std::string>) {
                entry["type"] = "string";
                entry["value"] = v;
            } else if constexpr (std::is_same_v<T, Data>) {
                entry["type"] = "data";
                entry["value"] = encodeBase64(v);
            } else {
                // This last branch takes whatever alternative is left, which is StringMap; a type
                // added to Storage would land here unless it gets its own branch above.
                entry["type"] = "map";
                entry["value"] = v;
                // The items that were not text are not in the map, so the flag is all that tells a
                // later load the map was incomplete.
                if (value.mapHadNonText) {
                    entry["nonText"] = true;
                }
            }
        },
        value.value);
    return entry;
}

// The reverse of encodeValue. Gives nothing when the tag is unknown or the value does not fit it;
// the constructor then keeps the entry's raw text instead.
std::optional<DefaultsValue> decodeValue(const Json& entry)
{
    if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string() || !entry.contains("value")) {
        return std::nullopt;
    }
    const std::string type = entry["type"].get<std::string>();
    const Json& v = entry["value"];
    if (type == "bool" && v.is_boolean()) {
        return DefaultsValue{v.get<bool>()};
    }
    if (type == "integer" && v.is_number_integer()) {
        // The parser holds non-negative numbers as unsigned 64-bit, and get<std::int64_t>() would
        // wrap the large ones: 9223372036854775807 passes, 9223372036854775808 is refused rather
        // than read as negative.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return DefaultsValue{v.get<std::int64_t>()};
    }
    if (type == "double") {
        // Accepts a whole number too, so a hand-edited "value": 1 under "double" reads as 1.0.
        if (v.is_number()) {
            return DefaultsValue{v.get<double>()};
        }
        if (v.is_string()) {
            const std::string s = v.get<std::string>();
            if (s == "nan") return DefaultsValue{std::numeric_limits<double>::quiet_NaN()};
            if (s == "inf") return DefaultsValue{std::numeric_limits<double>::infinity()};
            if (s == "-inf") return DefaultsValue{-std::numeric_limits<double>::infinity()};
        }
        return std::nullopt;
    }
    if (type == "string" && v.is_string()) {
        return DefaultsValue{v.get<std::string>()};
    }
    if (type == "data" && v.is_string()) {
        if (auto bytes = decodeBase64(v.get<std::string>())) {
            return DefaultsValue{std::move(*bytes)};
        }
        return std::nullopt;
    }
    if (type == "map" && v.is_object()) {
        DefaultsValue result{StringMap{}};
        auto& map = std::get<StringMap>(result.value);
        // Text items are kept and others only noted: {"a": "b", "n": 3} gives {"a": "b"} with
        // mapHadNonText set.
        for (const auto& [key, item] : v.items()) {
            if (item.is_string()) {
                map.emplace(key, item.get<std::string>());
            } else {
                result.mapHadNonText = true;
            }
        }
        // A map written by encodeValue holds text alone even when it was incomplete, so the stored
        // flag has to be honoured as well as the items.
        const auto flag = entry.find("nonText");
        if (flag != entry.end() && flag->is_boolean() && flag->get<bool>()) {
            result.mapHadNonText = true;
        }
        return result;
    }
    return std::nullopt;
}

// Returns a copy, which is why the typed reads may move out of what object() gives them without
// touching the store.
std::optional<DefaultsValue> lookup(const std::map<std::string, DefaultsValue>& values, const std::string& key)
{
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

std::string errnoText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

} // namespace

// ---- typed reads ----

std::optional<bool> UserDefaults::boolean(const std::string& key) const
{
    // No conversion here: an integer 1 does not read as true.
    const auto v = object(key);
    if (v && std::holds_alternative<bool>(v->value)) return std::get<bool>(v->value);
    return std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const
{
    const auto v = object(key);
    if (!v) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&v->value)) return *i;
    if (const auto* d = std::get_if<double>(&v->value)) {
        // An integral double inside the int64 range reads as that integer
        // (2^63 itself is out of range, hence the strict upper bound).
        constexpr double kLimit = 9223372036854775808.0;
        // 3.0 reads as 3 while 3.5 gives nothing. The range test has to come before the cast,
        // which is undefined for a double outside the int64 range; -2^63 is exact as a double and
        // is allowed.
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -kLimit && *d < kLimit) {
            return static_cast<std::int64_t>(*d);
        }
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::number(const std::string& key) const
{
    const auto v = object(key);
    if (!v) return std::nullopt;
    if (const auto* d = std::get_if<double>(&v->value)) return *d;
    // Beyond 2^53 not every integer has a double, so the result may be rounded: 9007199254740993
    // reads as 9007199254740992.0.
    if (const auto* i = std::get_if<std::int64_t>(&v->value)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const
{
    auto v = object(key);
    if (v && std::holds_alternative<std::string>(v->value)) return std::get<std::string>(std::move(v->value));
    return std::nullopt;
}

std::optional<Data> UserDefaults::data(const std::string& key) const
{
    auto v = object(key);
    if (v && std::holds_alternative<Data>(v->value)) return std::get<Data>(std::move(v->value));
    return std::nullopt;
}

std::optional<StringMap> UserDefaults::stringMap(const std::string& key) const
{
    auto v = object(key);
    // An incomplete map is refused here, though object() still returns its text items with the
    // flag set.
    if (v && !v->mapHadNonText && std::holds_alternative<StringMap>(v->value)) {
        return std::get<StringMap>(std::move(v->value));
    }
    return std::nullopt;
}

// ---- memory store ----

std::optional<DefaultsValue> MemoryUserDefaults::object(const std::string& key) const { return lookup(values_, key); }

void MemoryUserDefaults::set(const std::string& key, DefaultsValue value) { values_[key] = std::move(value); }

void MemoryUserDefaults::remove(const std::string& key) { values_.erase(key); }

// ---- file store ----

FileUserDefaults::FileUserDefaults(std::filesystem::path file) : file_(std::move(file))
{
    std::ifstream in(file_, std::ios::binary);
    // No file at all is not an error: the store starts empty and loadError_ stays empty. A file
    // that exists but does not open sets fileToKeep_, which makes the first save() move it aside.
    if (!in) {
        std::error_code ec;
        if (std::filesystem::exists(file_, ec)) {
            loadError_ = errnoText("cannot read " + file_.string(), errno);
            fileToKeep_ = true;
        }
        return;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // The false turns parse exceptions off; malformed text comes back as a discarded value, tested
    // next.
    const Json document = Json::parse(buffer.str(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        loadError_ = "not a settings file: " + file_.string();
        fileToKeep_ = true;
        return;
    }
    const auto format = document.find("format");
    const auto version = document.find("version");
    const auto values = document.find("values");
    // Each iterator is compared with end() before it is used, so the order of these tests matters.
    // The integer test is needed because the JSON library compares numbers by value, and a version
    // of 1.0 would otherwise equal 1.
    if (format == document.end() || *format != kFormatName || version == document.end() ||
        !version->is_number_integer() || *version != kFormatVersion || values == document.end() ||
        !values->is_object()) {
        loadError_ = "unknown settings format: " + file_.string();
        fileToKeep_ = true;
        return;
    }
    for (const auto& [key, entry] : values->items()) {
        auto value = decodeValue(entry);
        // What this version cannot read (or reads only in part) goes back
        // into the file as it came, so that a newer or a hand-edited entry
        // is not lost at the next save.
        if (!value || value->mapHadNonText) {
            // A map read in part ends up in both unreadable_ and values_: readers see the text
            // items, while save() writes the raw entry.
            unreadable_.emplace(key, entry.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
        if (value) {
            values_.emplace(key, std::move(*value));
        }
    }
}

void FileUserDefaults::setKeptHandler(KeptHandler handler)
{
    keptHandler_ = std::move(handler);
    // kept_ is never cleared once set, so a handler installed after the move still hears of it.
    if (keptHandler_ && kept_) {
        keptHandler_(*kept_);
    }
}

// True means save() may go on to write file_; false means the old file is still in place and
// lastError_ says why.
bool FileUserDefaults::keepUnreadableFile()
{
    // Moved, not copied: a rename keeps every byte, also of a file that
    // cannot be read, and cannot leave half a copy behind.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = file_.string() + ".unreadable-" + stamp;
    const auto moveTo = [this](const std::string& name) {
        if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        // A file system without RENAME_NOREPLACE: the name was just found free.
        std::error_code ec;
        return errno == EINVAL && !std::filesystem::exists(name, ec) && std::rename(file_.c_str(), name.c_str()) == 0;
    };
    // The stamp counts whole seconds, so a name can be taken already. The tries run through the
    // bare name, then "-2" up to "-100"; only EEXIST leads to another try.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (moveTo(name)) {
            ::chmod(name.c_str(), 0600);
            // Copies the reason now, since save() clears loadError_ after a successful write.
            kept_ = KeptFile{name, loadError_};
            fileToKeep_ = false;
            if (keptHandler_) {
                keptHandler_(*kept_);
            }
            return true;
        }
        if (errno == ENOENT) {
            fileToKeep_ = false; // gone meanwhile: nothing left to keep
            return true;
        }
        if (errno != EEXIST) {
            lastError_ = errnoText("cannot move the unreadable " + file_.string() + " aside, so it is not replaced",
                                   errno);
            return false;
        }
    }
    lastError_ = "cannot move the unreadable " + file_.string() + " aside, so it is not replaced";
    return false;
}

std::filesystem::path FileUserDefaults::standardPath()
{
    const std::filesystem::path home = homeFolder();
    // Without this test the path would come out relative and settle in the working directory;
    // save() reports an empty path as a failed write.
    if (home.empty()) {
        return {};
    }
    return home / ".config" / "Orvane" / "defaults.json";
}

std::optional<DefaultsValue> FileUserDefaults::object(const std::string& key) const { return lookup(values_, key); }

void FileUserDefaults::set(const std::string& key, DefaultsValue value)
{
    // Must go before save(), which would otherwise write the old raw entry over the new value.
    unreadable_.erase(key);
    values_[key] = std::move(value);
    save();
}

void FileUserDefaults::remove(const std::string& key)
{
    // Erased in its own statement because a key may be in both maps, and || would skip the second
    // erase. Removing an unknown key writes nothing.
    const bool hadUnreadable = unreadable_.erase(key) > 0;
    if (values_.erase(key) > 0 || hadUnreadable) {
        save();
    }
}

void FileUserDefaults::save()
{
    // The caller has already changed values_, so the change holds in memory even when this or a
    // later step fails.
    if (file_.empty()) {
        lastError_ = "no settings file (home folder unknown)";
        return;
    }
    Json values = Json::object();
    for (const auto& [key, value] : values_) {
        values[key] = encodeValue(value);
    }
    // Runs after the loop above so that the raw entry wins for a key in both maps, which brings
    // back the non-text items the decoded map lacks.
    for (const auto& [key, raw] : unreadable_) {
        values[key] = Json::parse(raw, nullptr, false);
    }
    const Json document = {{"format", kFormatName}, {"version", kFormatVersion}, {"values", values}};
    // A string that is not valid UTF-8 (a device name from the sound server,
    // say) must not make the whole write throw: its bad bytes become U+FFFD.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

    // Has to precede the write, which renames a new file over file_ and would destroy the one that
    // did not load.
    if (fileToKeep_ && !keepUnreadableFile()) {
        return;
    }
    if (auto failure = writeFileAtomically(file_, text)) {
        // Nothing is rolled back: the next change writes the full set of values again.
        lastError_ = failure->text();
        return;
    }
    lastError_.clear();
    loadError_.clear();
}

} // namespace ov
