#pragma once
// The application's login item: whether the desktop opens it at sign-in.
// On Linux an XDG autostart entry, "<config>/autostart/<identifier>.desktop"
// (the Desktop Application Autostart rules): the item is enabled while the
// file exists and does not say "Hidden=true".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual LoginItemStatus status() const = 0;
    // Nothing on success, else why it failed (the system's error text).
    virtual std::optional<std::string> registerItem() = 0;
    virtual std::optional<std::string> unregisterItem() = 0;
};

class AutostartLoginItem final : public LoginItem {
public:
    // `configFolder` is the user's configuration folder ("~/.config");
    // `executable` the program the entry starts; `name` its display name.
    AutostartLoginItem(std::filesystem::path configFolder, std::string identifier, std::filesystem::path executable,
                       std::string name);

    // "~/.config" with the home folder from the password database (the
    // program reads no environment variables); empty when it is unknown.
    static std::filesystem::path standardConfigFolder();

    const std::filesystem::path& file() const { return file_; }

    LoginItemStatus status() const override;
    // Writes the entry atomically (a temporary file in the same folder,
    // flushed, renamed over the old one); creates the autostart folder.
    std::optional<std::string> registerItem() override;
    // Removes the entry; an absent entry is no failure.
    std::optional<std::string> unregisterItem() override;

    // The entry's text.
    std::string entryText() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::filesystem::path executable_;
    std::string name_;
};

// One argument of an Exec key, quoted by the Desktop Entry rules: inside
// double quotes, with '"', '`', '$' and '\' escaped by a backslash and '%'
// doubled; then every backslash doubled once more, as a string value of the
// file needs.
std::string desktopExecArgument(std::string_view argument);

} // namespace ov
