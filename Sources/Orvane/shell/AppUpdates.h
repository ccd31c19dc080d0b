#pragma once
// The update wrapper: updates are only ever looked for by hand, and never
// while the microphone is processed. It decides from Info.plist whether
// updates are configured at all, makes the updater only then, refuses a
// check (the updater's own attempts too) while processing is requested or a
// route opens or closes, marks the cycle on the audio service so that Start
// stays unavailable during it, offers the beta channel on request and turns
// the updater's outcomes into the one status sentence of the update card.
// Every cycle ends in finish(), which clears the service's mark. Processing
// is never restarted here. Main thread only.

#include "AppIdentity.h"
#include "ShellMenus.h"
#include "UpdateConfiguration.h"
#include "Updater.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace ov {

class AudioService;
class UserDefaults;

class AppUpdates final : public QObject, public AppUpdating, public UpdaterDelegate {
    Q_OBJECT

public:
    static constexpr const char* includeBetaUpdatesKey = "includeBetaUpdates";
    static constexpr const char* releaseChannelKey = "OrvaneReleaseChannel";
    static constexpr const char* errorDomain = "Orvane.Updates";
    static constexpr const char* notConfiguredMessage = "Public updates are not configured for this development build.";

    using MakeUpdater =
        std::function<std::unique_ptr<Updater>(const UpdateConfiguration& configuration, UpdaterDelegate& delegate)>;

    struct Environment {
        // The bundle's Info.plist values. None: the running bundle's.
        std::optional<PlistDictionary> info;
        // Makes the updater for a valid configuration, not yet started.
        // None: no updater (a check then only marks it started).
        MakeUpdater makeUpdater;
    };

    // `audio` is held weakly; `preferences` (none in the layout preview)
    // keeps the beta choice and must outlive the wrapper.
    AppUpdates(AudioService* audio, UserDefaults* preferences, Environment environment = {}, QObject* parent = nullptr);
    ~AppUpdates() override;

    // --- published ---
    bool configured() const { return configured_; }
    bool busy() const { return busy_; }
    const std::string& message() const { return message_; }
    bool beta() const { return beta_; }
    // Publishes and, with preferences, saves under "includeBetaUpdates".
    void setBeta(bool value);

    // AppUpdating: called once at start-up; the menu item and the card's
    // button call check().
    void configure() override;
    void check() override;
    // Whether check() would start a check now.
    bool canCheck() const;
    bool started() const { return started_; }
    Updater* controller() const { return controller_.get(); }

    // UpdaterDelegate.
    std::optional<UpdateError> mayPerform() override;
    std::set<std::string> allowedChannels() const override;
    void didAbortWithError(const UpdateError& error) override;
    void didFinishUpdateCycle(const std::optional<UpdateError>& error) override;

signals:
    void configuredChanged(bool value);
    void busyChanged(bool value);
    void messageChanged(const std::string& value);
    void betaChanged(bool value);

private:
    void finish(const std::optional<UpdateError>& error);
    void setConfigured(bool value);
    void setBusy(bool value);
    void setMessage(const std::string& value);

    bool configured_ = false;
    bool busy_ = false;
    std::string message_ = notConfiguredMessage;
    bool beta_ = false;
    QPointer<AudioService> audio_;
    UserDefaults* preferences_ = nullptr;
    std::unique_ptr<Updater> controller_;
    bool started_ = false;
    Environment environment_;
};

} // namespace ov
