/*
 * Runs a manual update check from the request to the closing status sentence. configure() has to
 * come first, because check() refuses until a valid configuration has been read. check() raises
 * the busy flag and the audio service's update mark together. The updater reports back through the
 * delegate methods, and both of its endings meet in finish(), which lowers the two again. The
 * setters emit only when a value differs from the stored one, so observers get no repeats.
 */
#include "AppUpdates.h"

#include "AudioService.h"
#include "UserDefaults.h"

namespace ov {

AppUpdates::AppUpdates(AudioService* audio, UserDefaults* preferences, Environment environment, QObject* parent)
    : QObject(parent), audio_(audio), preferences_(preferences), environment_(std::move(environment))
{
    if (!environment_.info) {
        environment_.info = AppIdentity::main().info;
    }
    // A saved choice wins; otherwise a beta build offers betas.
    const std::optional<bool> saved = preferences_ ? preferences_->boolean(includeBetaUpdatesKey) : std::nullopt;
    if (saved) {
        beta_ = *saved;
    } else {
        // A missing key or a value that is not a string leaves beta off; only the exact text
        // "beta" turns it on. This default is not saved, so it follows the build until the user
        // chooses.
        const auto channel = environment_.info->find(releaseChannelKey);
        const auto* text = channel == environment_.info->end() ? nullptr : std::get_if<std::string>(&channel->second);
        beta_ = text && *text == "beta";
    }
}

AppUpdates::~AppUpdates()
{
    // The updater reports to this object; it goes first.
    controller_.reset();
}

void AppUpdates::setBeta(bool value)
{
    if (beta_ != value) {
        beta_ = value;
        emit betaChanged(beta_);
    }
    // Saved even when the value did not change: confirming a default taken from the release
    // channel turns it into a choice that outlasts a build of another channel.
    if (preferences_) {
        preferences_->setBool(includeBetaUpdatesKey, value);
    }
}

void AppUpdates::configure()
{
    // Without a factory controller_ stays null while configured_ becomes true, so both are tested
    // to make a second call do nothing.
    if (controller_ || configured_) {
        return;
    }
    const auto configuration = UpdateConfiguration::read(*environment_.info);
    if (!configuration) {
        return;
    }
    if (environment_.makeUpdater) {
        controller_ = environment_.makeUpdater(*configuration, *this);
    }
    setConfigured(true);
    setMessage("Checks are manual. Stop processing before checking; installation always asks.");
}

bool AppUpdates::canCheck() const
{
    if (!configured_ || !audio_) {
        return false;
    }
    if (audio_->requested() || audio_->busy() || busy_) {
        return false;
    }
    // The updater is asked only once it has been started; before that, check() is what starts it.
    if (!started_) {
        return true;
    }
    return controller_ && controller_->canCheckForUpdates();
}

void AppUpdates::check()
{
    if (!canCheck()) {
        setMessage(configured_ ? "Stop microphone processing before checking for updates."
                               : "A signed HTTPS update feed must be configured first.");
        return;
    }
    // Both marks go up before the updater is touched, and each path below that ends early lowers
    // them through finish().
    setBusy(true);
    audio_->setUpdateCycleActive(true);
    setMessage("Checking securely. Microphone Start stays unavailable until the update dialog finishes.");
    if (controller_) {
        controller_->setAutomaticallyChecksForUpdates(false);
        controller_->setAutomaticallyDownloadsUpdates(false);
    }
    if (!started_) {
        if (controller_) {
            // A failed start leaves started_ false, so the next check tries to start again.
            if (const auto failure = controller_->start()) {
                finish(*failure);
                return;
            }
        }
        started_ = true;
    }
    if (controller_) {
        controller_->checkForUpdates();
    } else {
        // Nothing would ever end the cycle.
        finish(UpdateError{errorDomain, 2, "No updater is available in this build"});
    }
}

std::optional<UpdateError> AppUpdates::mayPerform()
{
    // busy_ is not part of this test: check() may have set it already, and the updater acting for
    // that check must not be refused.
    if (!audio_ || audio_->requested() || audio_->busy()) {
        return UpdateError{errorDomain, 1, "Stop Orvane processing before updating."};
    }
    setBusy(true);
    audio_->setUpdateCycleActive(true);
    return std::nullopt;
}

std::set<std::string> AppUpdates::allowedChannels() const
{
    if (beta_) {
        return {"beta"};
    }
    return {};
}

void AppUpdates::didAbortWithError(const UpdateError& error) { finish(error); }

void AppUpdates::didFinishUpdateCycle(const std::optional<UpdateError>& error) { finish(error); }

void AppUpdates::finish(const std::optional<UpdateError>& error)
{
    // The marks are lowered before the message goes out, so a listener to messageChanged already
    // reads busy() as false.
    setBusy(false);
    if (audio_) {
        audio_->setUpdateCycleActive(false);
    }
    if (!error) {
        setMessage("Update dialog finished. Processing stays stopped until you press Start.");
    } else if (error->domain == updaterErrorDomain && error->code == UpdaterErrorCode::noUpdateFound) {
        setMessage("No newer compatible update is available.");
    } else {
        // A description that is a sentence of its own keeps its one stop.
        std::string cause = error->description;
        // "Feed unreachable." and "Feed unreachable" both give "Update cycle ended: Feed
        // unreachable. Your current app…". The empty test comes first because back() on an empty
        // string is undefined.
        if (!cause.empty() && cause.back() == '.') {
            cause.pop_back();
        }
        setMessage("Update cycle ended: " + cause
                   + ". Your current app remains available; microphone capture stays stopped.");
    }
}

void AppUpdates::setConfigured(bool value)
{
    if (configured_ != value) {
        configured_ = value;
        emit configuredChanged(value);
    }
}

void AppUpdates::setBusy(bool value)
{
    if (busy_ != value) {
        busy_ = value;
        emit busyChanged(value);
    }
}

void AppUpdates::setMessage(const std::string& value)
{
    if (message_ != value) {
        message_ = value;
        emit messageChanged(value);
    }
}

} // namespace ov
