#pragma once
// The program's update framework: a manual check of a signed feed over
// HTTPS that announces a newer version in a dialog. It never downloads or
// runs anything: "Open Download Page" hands the item's https address to the
// desktop's browser. A cycle:
//   1. the delegate's mayPerform (a refusal aborts the cycle);
//   2. the feed, at most 1 MiB, then its signature at the feed's address
//      followed by ".sig": Base64 of the 64-byte Ed25519 signature of the
//      feed's exact bytes (surrounding white space allowed);
//   3. the signature is checked before the feed is parsed; a missing,
//      unreadable or wrong one aborts the cycle;
//   4. the newest eligible item (UpdateFeed.h) is shown in a window-modal
//      dialog, or the cycle finishes with noUpdateFound.
// Transfers use the system's trust store (plus any certificates the owner
// adds), verify the peer and follow no redirect off https. Main thread only.

#include "Updater.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

namespace ov {

struct UpdateItem;

class FeedUpdater final : public QObject, public Updater {
    Q_OBJECT

public:
    static constexpr qint64 maxFeedBytes = 1024 * 1024;
    // 88 characters of Base64 and a line break; anything far longer is no
    // signature file.
    static constexpr qint64 maxSignatureBytes = 4096;
    static constexpr int transferTimeoutMilliseconds = 30000;

    struct Options {
        QUrl feed;
        // Base64 of the 32-byte Ed25519 public key; start() decodes it.
        std::string publicKey;
        // The running build, from the bundle's short version and version.
        std::string currentVersion;
        std::string currentBuild;
        // Trusted besides the system's store. Tests only: the running
        // application passes none.
        QList<QSslCertificate> extraCertificates;
        // The window the dialog is modal to. Default: the active window.
        std::function<QWidget*()> dialogParent;
        // Opens an https address in the browser. Default: QDesktopServices.
        std::function<bool(const QUrl&)> openUrl;
        int transferTimeoutMilliseconds = FeedUpdater::transferTimeoutMilliseconds;
    };

    FeedUpdater(Options options, UpdaterDelegate& delegate, QObject* parent = nullptr);
    ~FeedUpdater() override;

    // Updater.
    std::optional<UpdateError> start() override;
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() const override { return automaticChecks_; }
    // The feed is only ever read by hand; the flags are kept for the
    // wrapper, which switches both off.
    void setAutomaticallyChecksForUpdates(bool on) override { automaticChecks_ = on; }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads_; }
    void setAutomaticallyDownloadsUpdates(bool on) override { automaticDownloads_ = on; }

    // The dialog of the running cycle; null when none is open.
    QWidget* dialog() const;

private:
    using Fetched = std::function<void(const QByteArray& body)>;
    // Reads `url` into memory, at most `limit` bytes; a fault aborts the
    // cycle with a sentence that starts with `what`.
    void fetch(const QUrl& url, qint64 limit, const QString& what, Fetched done);
    void judge(const QByteArray& feed, const QByteArray& signatureFile);
    void offer(const UpdateItem& item);
    void abort(int code, const std::string& description);
    void finish(const std::optional<UpdateError>& error);

    Options options_;
    UpdaterDelegate& delegate_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::vector<std::uint8_t> key_;
    bool started_ = false;
    bool cycle_ = false;
    bool automaticChecks_ = false;
    bool automaticDownloads_ = false;
    QPointer<QNetworkReply> reply_;
    QPointer<QWidget> dialog_;
};

} // namespace ov
