/*
 * Runs whole update cycles of FeedUpdater against a local HTTPS server and watches them through a
 * recording delegate. A test puts a feed and its detached signature on the server, builds an
 * updater from options(), and runCycle starts it and turns the event loop until the cycle ends or
 * a dialog opens. The tests then read the delegate's record, the dialog's widgets and the list of
 * opened addresses. Fixture state is shared by the cases of one test, so the loops that run cycles
 * reset the delegate before building the next updater.
 */
#include "FeedUpdater.h"

#include "Base64.h"
#include "Ed25519Signer.h"
#include "HttpsTestServer.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ov {
namespace {

// Both ways a cycle can end add to ends, so a cycle reported twice shows as 2; aborted tells which
// way came last. A finish may carry an error too, so last alone does not mean an abort.
struct RecordingDelegate final : UpdaterDelegate {
    std::optional<UpdateError> mayPerform() override
    {
        ++asked;
        return refusal;
    }
    std::set<std::string> allowedChannels() const override { return channels; }
    void didAbortWithError(const UpdateError& error) override
    {
        ++ends;
        aborted = true;
        last = error;
    }
    void didFinishUpdateCycle(const std::optional<UpdateError>& error) override
    {
        ++ends;
        aborted = false;
        last = error;
    }

    std::optional<UpdateError> refusal;
    std::set<std::string> channels;
    int asked = 0;
    int ends = 0;
    bool aborted = false;
    std::optional<UpdateError> last;
};

// The items are pasted in as raw JSON, so callers put the commas between them; an empty string
// gives a valid feed with an empty list.
QByteArray feedWith(const std::string& items) { return QByteArray::fromStdString(R"({"items":[)" + items + "]}"); }

// The running program is 1.0.0 build 10, so this item and the beta one are newer and kOlder is
// not. In the raw string, \n is a JSON escape that turns into a line break only when the feed is
// parsed.
const std::string kStable =
    R"({"version":"1.1.0","build":"20","url":"https://example.org/orvane/1.1","notes":"Faster <b>meters</b>.\nFixes."})";
const std::string kBeta =
    R"({"version":"1.2.0","build":"30","channel":"beta","url":"https://example.org/orvane/1.2","notes":"Beta."})";
const std::string kOlder = R"({"version":"0.9.0","build":"5","url":"https://example.org/orvane/0.9","notes":"Old."})";

class FeedUpdaterTest : public ::testing::Test {
public:
    // Signs the exact bytes served, then adds a newline after the Base64 as a text file would
    // have. The updater has to accept that newline, since the successful cycles use this form.
    QByteArray signatureOf(const QByteArray& bytes, const test::Ed25519Signer& by) const
    {
        const auto signature = by.sign(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 static_cast<std::size_t>(bytes.size())));
        return QByteArray::fromStdString(encodeBase64(signature)) + "\n";
    }

    // Serves `feed` at /feed.json and, unless null, `signature` beside it.
    void serve(const QByteArray& feed, const std::optional<QByteArray>& signature)
    {
        server.answer("/feed.json", {200, feed});
        if (signature)
            server.answer("/feed.json.sig", {200, *signature});
    }
    void serveSigned(const QByteArray& feed) { serve(feed, signatureOf(feed, signer)); }

    // A complete, usable configuration that tests bend as needed. Passing false leaves out the
    // server's own certificate, so the TLS connection has no reason to trust it.
    FeedUpdater::Options options(bool trusted = true)
    {
        FeedUpdater::Options o;
        o.feed = QUrl(server.url("/feed.json"));
        o.publicKey = encodeBase64(signer.publicKey());
        o.currentVersion = "1.0.0";
        o.currentBuild = "10";
        if (trusted)
            o.extraCertificates = {server.certificate()};
        o.dialogParent = [] { return static_cast<QWidget*>(nullptr); };
        // Stands in for the browser: the address is noted and reported as opened, so no page is
        // really shown.
        o.openUrl = [this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        };
        o.transferTimeoutMilliseconds = 10000;
        return o;
    }

    // Runs one cycle to its end or to its dialog.
    void runCycle(FeedUpdater& updater)
    {
        // start returns an error or nothing, so false here means it succeeded.
        ASSERT_FALSE(updater.start());
        updater.checkForUpdates();
        // Waiting runs the event loop, which the transfers need. The 15 seconds outlast the
        // 10-second transfer timeout, so a stalled download can still end as a reported error.
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.ends > 0 || updater.dialog(); }, 15000));
    }

    // Matches the label exactly and returns null when no button has it, so callers must check
    // before clicking.
    QPushButton* button(QWidget* dialog, const QString& text)
    {
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    // Before the server: its sockets need the application.
    QApplication& application = testApplication();
    test::HttpsTestServer server;
    test::Ed25519Signer signer;
    RecordingDelegate delegate;
    std::vector<std::string> opened;
};

TEST_F(FeedUpdaterTest, AFeedIsJudgedOnlyThroughItsSignatureAndEveryFaultEndsTheCycle)
{
    const test::Ed25519Signer stranger;
    const QByteArray good = feedWith(kStable);
    // One byte above the limit, the smallest size that must be refused.
    const QByteArray huge(FeedUpdater::maxFeedBytes + 1, ' ');
    struct Case {
        const char* name;
        std::function<void(FeedUpdaterTest&)> setUp;
        bool trusted;
        int code;
        // The texts that stop at an opening bracket are followed by a detail of the failure that
        // the test leaves open.
        std::string description; // the start of it
    };
    const Case cases[] = {
        {"unsigned", [&](FeedUpdaterTest& t) { t.serve(good, std::nullopt); }, true, UpdaterErrorCode::downloadFailed,
         "The update feed's signature could not be downloaded ("},
        {"signature of other bytes", [&](FeedUpdaterTest& t) { t.serve(good, t.signatureOf(feedWith(kOlder), t.signer)); },
         true, UpdaterErrorCode::signatureInvalid, "The update feed's signature does not match its signing key"},
        {"signed by another key", [&](FeedUpdaterTest& t) { t.serve(good, t.signatureOf(good, stranger)); }, true,
         UpdaterErrorCode::signatureInvalid, "The update feed's signature does not match its signing key"},
        {"signature not Base64", [&](FeedUpdaterTest& t) { t.serve(good, QByteArray("not a signature")); }, true,
         UpdaterErrorCode::signatureInvalid, "The update feed's signature is not Base64 of 64 bytes"},
        {"signature of 32 bytes",
         [&](FeedUpdaterTest& t) { t.serve(good, QByteArray::fromStdString(encodeBase64(t.signer.publicKey()))); },
         true, UpdaterErrorCode::signatureInvalid, "The update feed's signature is not Base64 of 64 bytes"},
        // Broken JSON under a bad signature: the signature is judged first.
        {"unsigned garbage", [&](FeedUpdaterTest& t) { t.serve("{not json", t.signatureOf(good, t.signer)); }, true,
         UpdaterErrorCode::signatureInvalid, "The update feed's signature does not match its signing key"},
        {"signed garbage", [&](FeedUpdaterTest& t) { t.serveSigned("{not json"); }, true, UpdaterErrorCode::feedInvalid,
         "The update feed is not valid JSON"},
        {"oversized", [&](FeedUpdaterTest& t) { t.serveSigned(huge); }, true, UpdaterErrorCode::feedTooLarge,
         "The update feed is larger than 1048576 bytes"},
        {"oversized without a length",
         [&](FeedUpdaterTest& t) {
             // With no announced length, the excess can only be noticed by counting bytes as they
             // arrive.
             t.server.answer("/feed.json", {200, huge, true, {}});
             t.server.answer("/feed.json.sig", {200, t.signatureOf(huge, t.signer)});
         },
         true, UpdaterErrorCode::feedTooLarge, "The update feed is larger than 1048576 bytes"},
        {"redirect off https",
         [&](FeedUpdaterTest& t) {
             t.server.answer("/feed.json", {302, {}, false, "http://127.0.0.1:9/feed.json"});
         },
         true, UpdaterErrorCode::downloadFailed, "The update feed could not be downloaded ("},
        {"untrusted certificate", [&](FeedUpdaterTest& t) { t.serveSigned(good); }, false,
         UpdaterErrorCode::downloadFailed, "The update feed could not be downloaded ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate fresh;
        delegate = fresh;
        // Answers outlive a case on the shared server. Resetting the signature to 404 first keeps
        // the previous one from being served in a case that sets none, such as "unsigned".
        server.answer("/feed.json.sig", {404, "none"});
        c.setUp(*this);
        FeedUpdater updater(options(c.trusted), delegate);
        runCycle(updater);
        // Exactly one report per cycle: a second one for the same fault would make this 2.
        EXPECT_EQ(delegate.ends, 1);
        EXPECT_TRUE(delegate.aborted);
        ASSERT_TRUE(delegate.last);
        EXPECT_EQ(delegate.last->domain, updaterErrorDomain);
        EXPECT_EQ(delegate.last->code, c.code) << delegate.last->description;
        // Compares only as many characters as the case gives.
        EXPECT_EQ(delegate.last->description.substr(0, c.description.size()), c.description)
            << delegate.last->description;
        EXPECT_FALSE(updater.dialog());
        // A failed cycle must leave the updater ready for another check.
        EXPECT_TRUE(updater.canCheckForUpdates()) << "the cycle is over";
    }
}

// Finding nothing is a normal finish that carries noUpdateFound, not an abort. In the second case
// 1.2.0 would beat the running 1.0.0, but its beta channel is not allowed, and 0.9.0 is too old.
TEST_F(FeedUpdaterTest, NothingNewerOnAnAllowedChannelFinishesWithNoUpdateFound)
{
    struct Case {
        const char* name;
        std::string items;
        std::set<std::string> channels;
    };
    const Case cases[] = {
        {"only older", kOlder, {}},
        {"only beta, beta off", kBeta + "," + kOlder, {}},
        {"empty feed", "", {"beta"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = RecordingDelegate{};
        // Set after the reset above, which would otherwise clear the channels again.
        delegate.channels = c.channels;
        serveSigned(feedWith(c.items));
        FeedUpdater updater(options(), delegate);
        runCycle(updater);
        ASSERT_TRUE(delegate.last);
        EXPECT_FALSE(delegate.aborted) << delegate.last->description;
        EXPECT_EQ(delegate.last->code, UpdaterErrorCode::noUpdateFound);
        // Permission is asked once even when no update turns up.
        EXPECT_EQ(delegate.asked, 1);
    }
}

TEST_F(FeedUpdaterTest, TheDialogShowsTheNewestItemAsPlainTextAndEitherChoiceEndsTheCycle)
{
    struct Case {
        const char* name;
        std::set<std::string> channels;
        const char* press;
        const char* title;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"declined", {}, "Not Now", "Orvane 1.1.0 is available", {}},
        {"opened", {}, "Open Download Page", "Orvane 1.1.0 is available", {"https://example.org/orvane/1.1"}},
        {"beta opened", {"beta"}, "Open Download Page", "Orvane 1.2.0 is available", {"https://example.org/orvane/1.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = RecordingDelegate{};
        delegate.channels = c.channels;
        opened.clear();
        // The default choice, 1.1.0, sits between an older item and a beta one, so taking the
        // first or the last entry would give the wrong title.
        serveSigned(feedWith(kOlder + "," + kStable + "," + kBeta));
        FeedUpdater updater(options(), delegate);
        runCycle(updater);
        QWidget* dialog = updater.dialog();
        ASSERT_TRUE(dialog);
        // An open dialog still belongs to the cycle: nothing has been reported, and a second check
        // is barred until the user chooses.
        EXPECT_EQ(delegate.ends, 0) << "the cycle runs while the dialog is open";
        EXPECT_FALSE(updater.canCheckForUpdates());
        const auto* title = dialog->findChild<QLabel*>(QStringLiteral("UpdateTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text().toStdString(), c.title);
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        const auto* notes = dialog->findChild<QPlainTextEdit*>(QStringLiteral("UpdateNotes"));
        ASSERT_TRUE(notes);
        EXPECT_TRUE(notes->isReadOnly());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        // The tags must survive as literal characters, which proves the notes are not rendered as
        // HTML. The beta item has other notes, so it is skipped here.
        if (std::string(c.title).find("1.1.0") != std::string::npos) {
            EXPECT_EQ(notes->toPlainText(), QStringLiteral("Faster <b>meters</b>.\nFixes."));
        }

        QPushButton* choice = button(dialog, QString::fromUtf8(c.press));
        ASSERT_TRUE(choice);
        QTest::mouseClick(choice, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.ends > 0; }, 5000));
        EXPECT_FALSE(delegate.aborted);
        EXPECT_FALSE(delegate.last) << "either choice finishes without an error";
        EXPECT_EQ(opened, c.opened);
        // The dialog may outlive the end report for a moment, so its disappearance is waited for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return updater.dialog() == nullptr; }, 1000));
    }
}

TEST_F(FeedUpdaterTest, ARefusalOrAMissingStartFetchesNothing)
{
    serveSigned(feedWith(kStable));
    FeedUpdater notStarted(options(), delegate);
    notStarted.checkForUpdates();
    // No event loop has run since the call, so the error must be reported before checkForUpdates
    // returns.
    ASSERT_TRUE(delegate.last);
    EXPECT_EQ(delegate.last->code, UpdaterErrorCode::notStarted);
    // The missing start is noticed before the delegate is asked for permission.
    EXPECT_EQ(delegate.asked, 0);

    delegate = RecordingDelegate{};
    delegate.refusal = UpdateError{"Orvane.Updates", 1, "Stop Orvane processing before updating."};
    FeedUpdater refused(options(), delegate);
    ASSERT_FALSE(refused.start());
    refused.checkForUpdates();
    EXPECT_TRUE(delegate.aborted);
    // The delegate's own error comes back unchanged, domain and text included.
    EXPECT_EQ(delegate.last, delegate.refusal);
    // Gives a stray request time to reach the server before its log is read. The log covers both
    // updaters above.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FeedUpdaterTest, StartRefusesAnUnusableConfiguration)
{
    struct Case {
        const char* name;
        std::function<void(FeedUpdater::Options&)> edit;
    };
    // "AAAA" is valid Base64 but decodes to 3 bytes, not 32. A 32-byte key takes 44 characters
    // ending in one "="; dropping that leaves 43, which a lenient decoder would still accept, so
    // start has to insist on the padding.
    const Case cases[] = {
        {"http feed", [](FeedUpdater::Options& o) { o.feed = QUrl("http://127.0.0.1/feed.json"); }},
        {"short key", [](FeedUpdater::Options& o) { o.publicKey = "AAAA"; }},
        {"padded-by-decoder key", [](FeedUpdater::Options& o) { o.publicKey.pop_back(); }},
        {"development version", [](FeedUpdater::Options& o) { o.currentVersion = "development"; }},
    };
    for (const auto& c : cases) {
        // Every case begins from working options and spoils one value, so the failure can be put
        // down to that value.
        auto o = options();
        c.edit(o);
        FeedUpdater updater(o, delegate);
        const auto failure = updater.start();
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->code, UpdaterErrorCode::startFailed) << c.name;
        EXPECT_FALSE(updater.canCheckForUpdates()) << c.name;
    }
}

} // namespace
} // namespace ov
