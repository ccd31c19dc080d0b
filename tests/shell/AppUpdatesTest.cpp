/*
 * Checks how update settings are read and how AppUpdates steers a manual check, with a fake
 * updater that records its calls. Settings produces property list text, UpdateConfiguration
 * accepts or refuses it, and configure() asks the factory for an updater only when it was
 * accepted. A check then marks an update cycle on the audio service, which blocks Start until an
 * outcome comes back. The fake gives no outcome of its own, so tests deliver it through the
 * delegate methods of the wrapper. The service is shared by all wrappers made within one test, so
 * a cycle left open would show in the next one.
 */
#include "AppUpdates.h"

#include "AudioServiceFixture.h"
#include "FakeUpdater.h"
#include "UpdateConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace ov {
namespace {

const std::string kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="; // 32 bytes

// Info.plist text with the five update settings, each replaceable as one
// "<key>…</key>" + value pair; an empty value leaves the key out.
struct Settings {
    // Each value is a whole plist element and not just its content, so a test can change the type
    // as well as the value, such as "<string>0</string>" for the integer 0.
    std::string feed = "<string>https://updates.example.org/orvane/feed.json</string>";
    std::string key = "<string>" + kKey + "</string>";
    std::string requireSigned = "<true/>";
    std::string verifyBeforeExtraction = "<true/>";
    std::string expiration = "<integer>0</integer>";
    // Inserted unchanged at the end of the dictionary, so it has to bring its own key element.
    std::string extra;

    PlistDictionary info() const
    {
        std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
        const auto pair = [&xml](const char* name, const std::string& value) {
            if (!value.empty())
                xml += std::string("<key>") + name + "</key>" + value;
        };
        pair(UpdateConfiguration::feedURLKey, feed);
        pair(UpdateConfiguration::publicKeyKey, key);
        pair(UpdateConfiguration::requireSignedFeedKey, requireSigned);
        pair(UpdateConfiguration::verifyBeforeExtractionKey, verifyBeforeExtraction);
        pair(UpdateConfiguration::failureExpirationKey, expiration);
        xml += extra + "</dict></plist>";
        const auto parsed = parsePlist(xml);
        // An ASSERT macro needs a void function, and this one returns a value. A parse failure is
        // therefore recorded with the text that caused it, and the caller goes on with an empty
        // dictionary.
        EXPECT_TRUE(parsed) << xml;
        return parsed.value_or(PlistDictionary{});
    }
};

TEST(UpdateConfigurationTest, AcceptsOnlyAStrictlyTypedSignedHttpsConfiguration)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the edits capture nothing and change only the
        // Settings they are given.
        void (*edit)(Settings&);
        bool accepted;
    };
    // A 32-byte key takes 44 Base64 characters ending in one "=". The 31-byte key ends in "==",
    // the 33-byte key needs no padding, and the "not Base64" row is the valid key with its "="
    // removed, 43 characters long. The URL rows refuse a user name and a password separately. A
    // zero expiration passes as an integer or a real, but not as text, and a missing setting is
    // refused rather than given a default.
    const Case cases[] = {
        {"valid", [](Settings&) {}, true},
        {"expiration as a real 0", [](Settings& s) { s.expiration = "<real>0.0</real>"; }, true},
        {"http scheme", [](Settings& s) { s.feed = "<string>http://updates.example.org/feed.json</string>"; }, false},
        {"no URL at all", [](Settings& s) { s.feed = "<string>not a url at all</string>"; }, false},
        {"user name", [](Settings& s) { s.feed = "<string>https://ann@updates.example.org/feed.json</string>"; }, false},
        {"password", [](Settings& s) { s.feed = "<string>https://:secret@updates.example.org/feed.json</string>"; },
         false},
        {"no host", [](Settings& s) { s.feed = "<string>https:///feed.json</string>"; }, false},
        {"feed missing", [](Settings& s) { s.feed.clear(); }, false},
        {"31 key bytes", [](Settings& s) { s.key = "<string>11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUQ==</string>"; },
         false},
        {"33 key bytes",
         [](Settings& s) { s.key = "<string>11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURoA</string>"; }, false},
        {"key not Base64", [](Settings& s) { s.key = "<string>11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo</string>"; },
         false},
        {"key missing", [](Settings& s) { s.key.clear(); }, false},
        {"require-signed missing", [](Settings& s) { s.requireSigned.clear(); }, false},
        {"require-signed false", [](Settings& s) { s.requireSigned = "<false/>"; }, false},
        {"require-signed as text", [](Settings& s) { s.requireSigned = "<string>true</string>"; }, false},
        {"verify-before-extraction missing", [](Settings& s) { s.verifyBeforeExtraction.clear(); }, false},
        {"expiration 1", [](Settings& s) { s.expiration = "<integer>1</integer>"; }, false},
        {"expiration missing", [](Settings& s) { s.expiration.clear(); }, false},
        {"expiration as text", [](Settings& s) { s.expiration = "<string>0</string>"; }, false},
    };
    for (const auto& c : cases) {
        // Every row starts from valid settings and changes at most one of them, so a refusal can
        // only come from that edit.
        Settings settings;
        c.edit(settings);
        const auto configuration = UpdateConfiguration::read(settings.info());
        EXPECT_EQ(configuration.has_value(), c.accepted) << c.name;
        // The accepted rows leave the feed and the key alone, so one pair of expected values
        // serves them all.
        if (configuration) {
            EXPECT_EQ(configuration->feed.toString().toStdString(), "https://updates.example.org/orvane/feed.json");
            EXPECT_EQ(configuration->publicKey, kKey);
        }
    }
}

// Keeps the service, the wrapper and the fake updater within reach of the tests. Calling
// makeUpdates() again replaces the wrapper but keeps the service.
class AppUpdatesTest : public testing::AudioServiceTest {
public:
    // The wrapper on a configured bundle, with the fake updater it makes.
    AppUpdates& makeUpdates(PlistDictionary info = Settings{}.info(), UserDefaults* preferences = nullptr)
    {
        if (!service)
            make();
        AppUpdates::Environment environment;
        environment.info = std::move(info);
        // Counts the calls and notes the feed, so a test can tell whether an updater was made and
        // for which configuration. When the settings are refused it does not run, and made,
        // madeFor and fake keep their earlier values.
        environment.makeUpdater = [this](const UpdateConfiguration& configuration, UpdaterDelegate& delegate) {
            ++made;
            madeFor = configuration.feed.toString().toStdString();
            auto updater = std::make_unique<testing::FakeUpdater>(delegate);
            fake = updater.get();
            return std::unique_ptr<Updater>(std::move(updater));
        };
        // The assignment destroys the wrapper of an earlier call, so a reference returned by that
        // call must not be used any more.
        updates = std::make_unique<AppUpdates>(service.get(), preferences, std::move(environment));
        updates->configure();
        return *updates;
    }

    // Counts over the whole test; a second makeUpdates() does not reset it.
    int made = 0;
    std::string madeFor;
    // Points into the updater that the wrapper owns, so it is valid only while that wrapper lives.
    testing::FakeUpdater* fake = nullptr;
    std::unique_ptr<AppUpdates> updates;
};

TEST_F(AppUpdatesTest, ConfigureMakesTheUpdaterOnlyForAValidConfigurationAndNeverStartsIt)
{
    Settings insecure;
    insecure.feed = "<string>http://updates.example.org/feed.json</string>";
    AppUpdates& refused = makeUpdates(insecure.info());
    EXPECT_FALSE(refused.configured());
    EXPECT_EQ(refused.message(), "Public updates are not configured for this development build.");
    EXPECT_EQ(made, 0);
    // Without an updater a check only changes the message. It must not mark a cycle, because no
    // outcome would ever come to end it and Start would stay blocked.
    refused.check();
    EXPECT_EQ(refused.message(), "A signed HTTPS update feed must be configured first.");
    EXPECT_FALSE(refused.busy());
    EXPECT_FALSE(service->updateCycleActive());

    AppUpdates& configured = makeUpdates();
    EXPECT_TRUE(configured.configured());
    EXPECT_EQ(configured.message(), "Checks are manual. Stop processing before checking; installation always asks.");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(madeFor, "https://updates.example.org/orvane/feed.json");
    // Configuring makes the updater but calls nothing on it, not even to switch automation off.
    // That waits for the first check.
    EXPECT_TRUE(fake->calls.empty());
    configured.configure();
    EXPECT_EQ(made, 1) << "a second configure makes no second updater";
}

TEST_F(AppUpdatesTest, ACheckMarksTheCycleSwitchesAutomationOffStartsOnceAndAsks)
{
    AppUpdates& updates = makeUpdates();
    // An updater that has not started cannot be asked yet, so until then the wrapper answers for
    // itself.
    EXPECT_TRUE(updates.canCheck()) << "before the updater has started";
    updates.check();
    EXPECT_TRUE(updates.busy());
    EXPECT_TRUE(service->updateCycleActive());
    EXPECT_FALSE(service->canStart()) << "Start waits for the cycle";
    EXPECT_FALSE(updates.canCheck());
    EXPECT_EQ(updates.message(),
              "Checking securely. Microphone Start stays unavailable until the update dialog finishes.");
    // The order matters: both kinds of automation are off before the updater starts, so it never
    // runs with them on.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"automaticChecks off", "automaticDownloads off", "start",
                                                     "checkForUpdates"}));
    EXPECT_TRUE(updates.started());

    // An empty error means that the dialog ended normally. This call is what releases the service.
    updates.didFinishUpdateCycle(std::nullopt);
    EXPECT_TRUE(service->canStart());
    // Started once: the next check only asks, and canCheck follows the updater.
    fake->canCheck = false;
    EXPECT_FALSE(updates.canCheck());
    fake->canCheck = true;
    // Cleared so that the list below holds the calls of the second check alone.
    fake->calls.clear();
    updates.check();
    // The automation switches are set again on each check, while "start" is missing because the
    // updater is already running.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"automaticChecks off", "automaticDownloads off", "checkForUpdates"}));
}

TEST_F(AppUpdatesTest, EveryOutcomeEndsTheCycleWithItsSentence)
{
    const std::string tail = ". Your current app remains available; microphone capture stays stopped.";
    struct Case {
        const char* name;
        // Selects the delegate method that delivers the outcome. didAbortWithError() takes an
        // error and not an optional, so a row with true here must have one.
        bool abort;
        std::optional<UpdateError> error;
        std::string message;
    };
    const std::string domain(updaterErrorDomain);
    // Code 1001 means nothing newer only together with the updater's own domain; from "Other" it
    // is an ordinary error. The tail begins with a full stop, so the last row's text loses its
    // own: "before updating." is followed by "Your current app" after one stop, not two.
    const Case cases[] = {
        {"dialog closed", false, std::nullopt, "Update dialog finished. Processing stays stopped until you press Start."},
        {"nothing newer", false, UpdateError{domain, 1001, "No update is available"},
         "No newer compatible update is available."},
        {"1001 of another domain", false, UpdateError{"Other", 1001, "Something else"},
         "Update cycle ended: Something else" + tail},
        {"bad signature", true, UpdateError{domain, 1003, "The update feed's signature does not match its signing key"},
         "Update cycle ended: The update feed's signature does not match its signing key" + tail},
        {"a sentence with its own stop", true, UpdateError{"Orvane.Updates", 1, "Stop Orvane processing before updating."},
         "Update cycle ended: Stop Orvane processing before updating" + tail},
    };
    for (const auto& c : cases) {
        // Each row gets a new wrapper on the same service, so its check can succeed only if the
        // row before has released the service.
        AppUpdates& updates = makeUpdates();
        updates.check();
        ASSERT_TRUE(service->updateCycleActive()) << c.name;
        if (c.abort)
            updates.didAbortWithError(*c.error);
        else
            updates.didFinishUpdateCycle(c.error);
        EXPECT_EQ(updates.message(), c.message) << c.name;
        EXPECT_FALSE(updates.busy()) << c.name;
        EXPECT_FALSE(service->updateCycleActive()) << c.name;
        EXPECT_TRUE(service->canStart()) << c.name;
        EXPECT_TRUE(updates.canCheck()) << c.name;
    }
}

TEST_F(AppUpdatesTest, AFailedStartEndsTheCycleAtOnceAndTheNextCheckTriesAgain)
{
    AppUpdates& updates = makeUpdates();
    // The failure comes back from the start call itself, so check() has to end the cycle before it
    // returns, without any delegate call.
    fake->startFailure = UpdateError{std::string(updaterErrorDomain), 1000, "The update signing key is not Base64 of 32 bytes"};
    updates.check();
    EXPECT_EQ(updates.message(), "Update cycle ended: The update signing key is not Base64 of 32 bytes. Your current "
                                 "app remains available; microphone capture stays stopped.");
    EXPECT_FALSE(updates.busy());
    EXPECT_FALSE(service->updateCycleActive());
    EXPECT_FALSE(updates.started());
    // An updater that did not start must not be asked for updates.
    EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "checkForUpdates"), 0);

    fake->startFailure.reset();
    // started() stayed false after the failure, so this check tries the start again instead of
    // going straight to the question.
    updates.check();
    EXPECT_TRUE(updates.started());
    EXPECT_EQ(fake->calls.back(), "checkForUpdates");
}

TEST_F(AppUpdatesTest, ProcessingRefusesChecksAndTheUpdatersOwnAttempts)
{
    AppUpdates& updates = makeUpdates();
    service->start();
    ASSERT_TRUE(service->requested());
    EXPECT_FALSE(updates.canCheck());
    updates.check();
    EXPECT_EQ(updates.message(), "Stop microphone processing before checking for updates.");
    EXPECT_FALSE(updates.busy());
    EXPECT_FALSE(service->updateCycleActive());
    // The refusal comes before anything touches the updater, even the automation switches.
    EXPECT_TRUE(fake->calls.empty());

    // mayPerform() is the question an updater asks before acting on its own. A returned error is
    // the refusal, and an empty result is the permission.
    const auto refusal = updates.mayPerform();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, (UpdateError{"Orvane.Updates", 1, "Stop Orvane processing before updating."}));
    EXPECT_FALSE(updates.busy());
    EXPECT_FALSE(service->updateCycleActive());

    // A route that is still closing refuses as well.
    service->stop("test");
    // stop() has only begun here: the service stays busy until the worker reports the stop as
    // complete. Looking at requested() alone would let a check through while the audio route is
    // still closing.
    ASSERT_TRUE(service->busy());
    EXPECT_FALSE(updates.canCheck());
    EXPECT_TRUE(updates.mayPerform());
    worker->completeStop();
    ASSERT_FALSE(service->busy());
    EXPECT_TRUE(updates.canCheck());
    // An empty result allows the check, and this same call marks the cycle. The plain query
    // canCheck() therefore comes first, as it would be refused afterwards.
    EXPECT_FALSE(updates.mayPerform());
    EXPECT_TRUE(updates.busy()) << "an allowed check marks the cycle";
    EXPECT_TRUE(service->updateCycleActive());
}

TEST_F(AppUpdatesTest, WithoutTheServiceNothingMayCheck)
{
    AppUpdates& updates = makeUpdates();
    // The wrapper was given a bare pointer and does not own the service, so it has to notice that
    // the service is gone before using it.
    service.reset();
    EXPECT_FALSE(updates.canCheck());
    EXPECT_TRUE(updates.mayPerform());
    updates.check();
    // A missing service is treated like a running one: the check is refused with the same
    // sentence, because nothing can confirm that the microphone is stopped.
    EXPECT_EQ(updates.message(), "Stop microphone processing before checking for updates.");
    updates.didFinishUpdateCycle(std::nullopt); // a late answer touches no service
    EXPECT_FALSE(updates.busy());
}

TEST_F(AppUpdatesTest, BetaFollowsTheSavedChoiceElseTheReleaseChannel)
{
    struct Case {
        const char* name;
        std::optional<DefaultsValue> saved;
        std::string channel; // a plist value, empty: absent
        bool withPreferences;
        bool beta;
    };
    // A saved Bool decides first and can overrule the build's channel in both directions. Without
    // one, only the exact text "beta" turns beta on, so "Beta" and a value that is not text do not
    // count. A saved text "true" is not taken for a Bool.
    const Case cases[] = {
        {"nothing", std::nullopt, "", true, false},
        {"beta build", std::nullopt, "<string>beta</string>", true, true},
        {"stable build", std::nullopt, "<string>stable</string>", true, false},
        {"channel spelled otherwise", std::nullopt, "<string>Beta</string>", true, false},
        {"channel not text", std::nullopt, "<true/>", true, false},
        {"saved false wins over a beta build", DefaultsValue{false}, "<string>beta</string>", true, false},
        {"saved true on a stable build", DefaultsValue{true}, "<string>stable</string>", true, true},
        {"saved value not a Bool", DefaultsValue{std::string("true")}, "<string>stable</string>", true, false},
        {"no preferences: channel only", std::nullopt, "<string>beta</string>", false, true},
    };
    for (const auto& c : cases) {
        MemoryUserDefaults preferences;
        if (c.saved)
            preferences.set(AppUpdates::includeBetaUpdatesKey, *c.saved);
        Settings settings;
        // An empty channel adds no key at all, which is a different case from a channel with empty
        // text.
        if (!c.channel.empty())
            settings.extra = "<key>OrvaneReleaseChannel</key>" + c.channel;
        AppUpdates& updates = makeUpdates(settings.info(), c.withPreferences ? &preferences : nullptr);
        EXPECT_EQ(updates.beta(), c.beta) << c.name;
        // The allowed set holds "beta" or nothing; the stable channel is not listed in it.
        EXPECT_EQ(updates.allowedChannels(), c.beta ? std::set<std::string>{"beta"} : std::set<std::string>{})
            << c.name;

        // Setting the opposite of the expected value makes every row change state. In the row
        // without preferences the choice still overrules the beta channel of the build, although
        // there is nowhere to save it.
        updates.setBeta(!c.beta);
        EXPECT_EQ(updates.allowedChannels().contains("beta"), !c.beta) << c.name;
        if (c.withPreferences) {
            // The choice is written as a Bool, the type that the reading side accepts.
            EXPECT_EQ(preferences.boolean(AppUpdates::includeBetaUpdatesKey), !c.beta) << c.name;
        }
    }
}

} // namespace
} // namespace ov
