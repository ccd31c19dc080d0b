#pragma once
// The application's update framework as the update wrapper drives it: an
// updater that is started once, asked to check by hand, and that reports
// back through its delegate. The program's own implementation is
// FeedUpdater (a signed HTTPS feed that announces new versions); tests use a
// scripted fake. Main thread only.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ov {

// An error of the updater or of its delegate: a domain, a code and the
// sentence that names the cause (no final full stop; the wrapper puts the
// sentence inside its own).
struct UpdateError {
    std::string domain;
    int code = 0;
    std::string description;

    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// The updater's own error domain and codes.
inline constexpr std::string_view updaterErrorDomain = "Orvane.Updater";
namespace UpdaterErrorCode {
inline constexpr int startFailed = 1000;
// The feed holds no item newer than the running build on an allowed channel.
inline constexpr int noUpdateFound = 1001;
inline constexpr int downloadFailed = 1002;
inline constexpr int signatureInvalid = 1003;
inline constexpr int feedInvalid = 1004;
inline constexpr int feedTooLarge = 1005;
inline constexpr int notStarted = 1006;
} // namespace UpdaterErrorCode

class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // Asked before every check, the updater's own included; an error
    // refuses the check, and the cycle then ends through didAbortWithError.
    virtual std::optional<UpdateError> mayPerform() = 0;
    // The channels offered besides the default one (items without a channel).
    virtual std::set<std::string> allowedChannels() const = 0;
    // Every cycle ends with exactly one of these two: an abort for a refusal
    // or a fault, the finish for a cycle that ran its course (a dialog that
    // closed, or no update: code noUpdateFound).
    virtual void didAbortWithError(const UpdateError& error) = 0;
    virtual void didFinishUpdateCycle(const std::optional<UpdateError>& error) = 0;
};

class Updater {
public:
    virtual ~Updater() = default;
    // Once, before the first check; an error leaves it not started.
    virtual std::optional<UpdateError> start() = 0;
    // Whether a check may begin now (started, no cycle running).
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
};

} // namespace ov
