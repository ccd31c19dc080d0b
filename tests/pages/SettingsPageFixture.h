#pragma once
// The settings page over a real service on the fake engine and a real
// coordinator with an in-memory login item and the update wrapper on a
// scripted updater, in a scrolling window of its own.

#include "AppCoordinator.h"
#include "AppUpdates.h"
#include "AudioServiceFixture.h"
#include "FakeLoginItem.h"
#include "FakeUpdater.h"
#include "LookApplication.h"
#include "SettingsPage.h"

#include <QApplication>
#include <QScrollArea>

#include <memory>

namespace ov::testing {

class SettingsPageTest : public AudioServiceTest {
public:
    static void SetUpTestSuite() { lookApplication(); }

    void TearDown() override
    {
        window.reset();
        coordinator.reset();
    }

    // The coordinator over a new service of `mode`; the update wrapper is
    // configured on the scripted updater.
    void makeCoordinator(CaptureSelectionMode mode = CaptureSelectionMode::selectedDevice)
    {
        window.reset();
        coordinator.reset();
        make(mode);
        AppCoordinator::Environment env;
        env.arguments = {"Orvane"};
        env.loginItem = login;
        env.printLine = [this](std::string_view line) { lines.emplace_back(line); };
        coordinator = std::make_unique<AppCoordinator>(std::move(service), false, &store, std::move(env));
        AppUpdates::Environment updates;
        updates.info = parsePlist(
            R"(<plist><dict><key>OrvaneUpdateFeedURL</key><string>https://updates.example.org/feed.json</string>)"
            R"(<key>OrvaneUpdatePublicEDKey</key><string>11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=</string>)"
            R"(<key>OrvaneUpdateRequireSignedFeed</key><true/><key>OrvaneUpdateVerifyBeforeExtraction</key><true/>)"
            R"(<key>OrvaneUpdateSignedFeedFailureExpiration</key><integer>0</integer></dict></plist>)");
        updates.makeUpdater = [this](const UpdateConfiguration&, UpdaterDelegate& delegate) {
            auto made = std::make_unique<FakeUpdater>(delegate);
            updater = made.get();
            return std::unique_ptr<Updater>(std::move(made));
        };
        auto wrapper = std::make_unique<AppUpdates>(&coordinator->audio(), &store, std::move(updates));
        this->updates = wrapper.get();
        coordinator->setUpdates(std::move(wrapper));
        this->updates->configure();
    }

    AudioService& audio() const { return coordinator->audio(); }

    // Processing on, the first engine report in.
    void live()
    {
        audio().start();
        worker->completeStart();
        worker->report(worker->lastSession(), liveSnapshot());
    }

    // The page in a scrolling window `width` wide, shown.
    SettingsPage& open(int width = 760, int height = 900, std::optional<PlistDictionary> info = PlistDictionary{})
    {
        if (!coordinator)
            makeCoordinator();
        window = std::make_unique<QScrollArea>();
        window->setWidgetResizable(true);
        page = new SettingsPage(audio(), *coordinator, nullptr, std::move(info));
        window->setWidget(page);
        window->resize(width, height);
        window->show();
        settle();
        return *page;
    }

    // Lets every posted refresh and layout request run.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    std::shared_ptr<FakeLoginItem> login = std::make_shared<FakeLoginItem>();
    std::unique_ptr<AppCoordinator> coordinator;
    AppUpdates* updates = nullptr;
    FakeUpdater* updater = nullptr;
    std::unique_ptr<QScrollArea> window;
    SettingsPage* page = nullptr;
};

} // namespace ov::testing
