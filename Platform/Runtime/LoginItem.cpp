/*
 * Keeps the login item as one desktop entry file and holds no state of its own about it: status()
 * reads the file anew at each call, registerItem() replaces it with the text of entryText(), and
 * unregisterItem() deletes it. The small parser at the top serves status(), while the quoting
 * function prepares the program path for the Exec line. Failures come back as text, not as
 * exceptions of their own.
 */
#include "LoginItem.h"

#include "UserFolders.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace ov {

namespace {

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Dropping '\r' at the end lets files with CRLF line ends parse too. The result points into the
// caller's text and is valid only as long as that is.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The value of `key` in the [Desktop Entry] group; nothing when absent.
std::optional<std::string> desktopEntryValue(std::istream& in, std::string_view key)
{
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        if (text.front() == '[') {
            // Each group header switches this anew, so a Hidden key in another group of the file
            // does not count.
            inEntry = text == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = text.find('=');
        if (!inEntry || equals == std::string_view::npos)
            continue;
        // The first match wins, and only the first '=' splits the line, so a value may contain
        // more of them.
        if (trimmed(text.substr(0, equals)) == key)
            return std::string(trimmed(text.substr(equals + 1)));
    }
    return std::nullopt;
}

} // namespace

// The two passes must run in this order. For /opt/a$b 5% the first gives "/opt/a\$b 5%%" with its
// quotes, the second "/opt/a\\$b 5%%"; a single backslash in the path ends up as four.
std::string desktopExecArgument(std::string_view argument)
{
    // Quoting rules of the Exec key: inside double quotes '"', '`', '$' and
    // '\' take a backslash; '%' starts a field code and is doubled.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The key's value is a string, whose own escape rule doubles every
    // backslash again.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

// file_ is built from folder_, which works because folder_ is declared first in the class and so
// is initialised first.
AutostartLoginItem::AutostartLoginItem(std::filesystem::path configFolder, std::string identifier,
                                       std::filesystem::path executable, std::string name)
    : folder_(std::move(configFolder) / "autostart"), file_(folder_ / (identifier + ".desktop")),
      executable_(std::move(executable)), name_(std::move(name))
{
}

std::filesystem::path AutostartLoginItem::standardConfigFolder()
{
    const std::filesystem::path home = homeFolder();
    // An unknown home stays empty rather than turning into a relative ".config".
    return home.empty() ? std::filesystem::path{} : home / ".config";
}

LoginItemStatus AutostartLoginItem::status() const
{
    std::error_code ec;
    std::ifstream in(file_);
    // The type is tested as well because opening a folder for reading can succeed on Linux. A file
    // that cannot be read counts as not registered.
    if (!std::filesystem::is_regular_file(file_, ec) || !in)
        return LoginItemStatus::notRegistered;
    const std::optional<std::string> hidden = desktopEntryValue(in, "Hidden");
    // An absent key compares unequal to "true", so an entry without Hidden is enabled.
    return hidden == "true" ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

std::string AutostartLoginItem::entryText() const
{
    // Names and comments are plain strings: no line breaks may end up in them.
    std::string name;
    // A line break in the name would start a new line of the entry, and "x\nHidden=true" would
    // switch the item off.
    for (const char c : name_)
        name += (c == '\n' || c == '\r') ? ' ' : c;
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << name << "\n"
         << "Exec=" << desktopExecArgument(executable_.string()) << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    return text.str();
}

std::optional<std::string> AutostartLoginItem::registerItem()
{
    // An empty configuration folder leaves just "autostart", which is relative; it is refused here
    // before anything is written under the working directory.
    if (folder_.is_relative())
        return errnoText(ENOENT);
    if (executable_.empty() || executable_.is_relative())
        return "no program path to start at sign-in";
    if (auto failure = writeFileAtomically(file_, entryText()))
        return failure->reason;
    return std::nullopt;
}

std::optional<std::string> AutostartLoginItem::unregisterItem()
{
    // ENOENT also covers a missing autostart folder, so removing twice succeeds both times.
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT)
        return errnoText(errno);
    return std::nullopt;
}

} // namespace ov
