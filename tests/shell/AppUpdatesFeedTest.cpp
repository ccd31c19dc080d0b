// The wrapper over the real updater against a local HTTPS feed: the
// sentences of the update card for a badly signed feed and for a newer
// version whose download page the user opens.
#include "AppUpdates.h"

#include "AudioServiceFixture.h"
#include "Base64.h"
#include "Ed25519Signer.h"
#include "FeedUpdater.h"
#include "HttpsTestServer.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace ov {
namespace {

// Joins the wrapper to a real FeedUpdater, a local HTTPS server and a signing key made for the
// test. Only the opening of the download page is replaced, by a list of addresses.
class AppUpdatesFeedTest : public testing::AudioServiceTest {
public:
    AppUpdates& makeUpdates()
    {
        make();
        // The settings carry this server's address and this signer's public key, so the
        // configuration passes the same reading as a shipped one.
        const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                                "<key>OrvaneUpdateFeedURL</key><string>"
            + server.url("/feed.json").toStdString() + "</string><key>OrvaneUpdatePublicEDKey</key><string>"
            + encodeBase64(signer.publicKey())
            + "</string><key>OrvaneUpdateRequireSignedFeed</key><true/>"
              "<key>OrvaneUpdateVerifyBeforeExtraction</key><true/>"
              "<key>OrvaneUpdateSignedFeedFailureExpiration</key><integer>0</integer></dict></plist>";
        AppUpdates::Environment environment;
        environment.info = parsePlist(xml);
        environment.makeUpdater = [this](const UpdateConfiguration& configuration, UpdaterDelegate& delegate) {
            FeedUpdater::Options options;
            options.feed = configuration.feed;
            options.publicKey = configuration.publicKey;
            // Version 1.0.0 with build 10 is below the 1.1.0 and build 20 of kNewer, which makes
            // that entry count as an update.
            options.currentVersion = "1.0.0";
            options.currentBuild = "10";
            options.extraCertificates = {server.certificate()};
            // The cast gives the lambda the return type QWidget* instead of the null pointer's own
            // type.
            options.dialogParent = [] { return static_cast<QWidget*>(nullptr); };
            // Records the address and reports success, so no browser opens during the test.
            options.openUrl = [this](const QUrl& url) {
                opened.push_back(url.toString().toStdString());
                return true;
            };
            auto updater = std::make_unique<FeedUpdater>(std::move(options), delegate);
            feed = updater.get();
            return std::unique_ptr<Updater>(std::move(updater));
        };
        updates = std::make_unique<AppUpdates>(service.get(), nullptr, std::move(environment));
        updates->configure();
        return *updates;
    }

    void serve(const QByteArray& body, const QByteArray& signedBytes)
    {
        // The signature covers signedBytes, not body. Passing the same bytes twice gives a feed
        // that verifies, and passing different ones gives a well-formed signature that does not
        // match.
        const auto signature = signer.sign(std::span(reinterpret_cast<const std::uint8_t*>(signedBytes.constData()),
                                                     static_cast<std::size_t>(signedBytes.size())));
        server.answer("/feed.json", {200, body});
        server.answer("/feed.json.sig", {200, QByteArray::fromStdString(encodeBase64(signature))});
    }

    // Members are built in this order, so the application exists before the server. They are
    // destroyed in reverse, so the wrapper and its updater go before the server they talk to.
    QApplication& application = testApplication();
    test::HttpsTestServer server;
    test::Ed25519Signer signer;
    std::unique_ptr<AppUpdates> updates;
    FeedUpdater* feed = nullptr;
    std::vector<std::string> opened;
};

const QByteArray kNewer =
    R"({"items":[{"version":"1.1.0","build":"20","url":"https://example.org/orvane/1.1","notes":"Faster."}]})";

TEST_F(AppUpdatesFeedTest, ABadlySignedFeedEndsTheCycleWithItsCause)
{
    AppUpdates& updates = makeUpdates();
    // The signature is made with the right key but over an empty item list, so only the mismatch
    // with the served bytes can end the cycle.
    serve(kNewer, QByteArray(R"({"items":[]})"));
    updates.check();
    // The service already refuses to start when check() returns, long before the answer arrives.
    EXPECT_FALSE(service->canStart());
    // The feed is fetched over a real connection, so the outcome comes through the event loop and
    // has to be awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updates.busy(); }, 15000));
    EXPECT_EQ(updates.message(), "Update cycle ended: The update feed's signature does not match its signing key. "
                                 "Your current app remains available; microphone capture stays stopped.");
    EXPECT_FALSE(service->updateCycleActive());
    EXPECT_TRUE(service->canStart());
    // The newer version in the unverified feed must not be offered to the user.
    EXPECT_FALSE(feed->dialog());
}

TEST_F(AppUpdatesFeedTest, OpeningTheDownloadPageOfANewerVersionFinishesTheDialog)
{
    AppUpdates& updates = makeUpdates();
    serve(kNewer, kNewer);
    updates.check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed->dialog() != nullptr; }, 15000));
    EXPECT_TRUE(updates.busy());
    EXPECT_TRUE(service->updateCycleActive()) << "Start waits while the dialog is open";
    QPushButton* open = nullptr;
    // The button is found by its text. If none matches, the pointer stays null and the assertion
    // stops the test before the click.
    for (auto* button : feed->dialog()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Open Download Page"))
            open = button;
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updates.busy(); }, 5000));
    EXPECT_EQ(updates.message(), "Update dialog finished. Processing stays stopped until you press Start.");
    // Exactly one address is opened, and it is the one given in the signed feed.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/orvane/1.1"});
    EXPECT_FALSE(service->updateCycleActive());
    EXPECT_FALSE(service->requested()) << "processing is never restarted by an update cycle";
}

} // namespace
} // namespace ov
