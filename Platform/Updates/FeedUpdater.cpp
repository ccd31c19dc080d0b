/*
 * Looks for a newer version in a signed feed and offers to open its download page; it installs
 * nothing itself. start() must accept the options before checkForUpdates() does any work. A check
 * then fetches the feed, fetches its signature, verifies and parses in judge(), and shows a dialog
 * through offer(). These steps run as Qt callbacks and share cycle_, which marks a check in
 * progress and makes late callbacks do nothing. Once begun, a check ends through abort() or
 * finish(), which clear cycle_ and tell the delegate.
 */
#include "FeedUpdater.h"

#include "Base64.h"
#include "Ed25519.h"
#include "UpdateFeed.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSslConfiguration>
#include <QVBoxLayout>

namespace ov {

namespace {

UpdateError updaterError(int code, std::string description)
{
    return UpdateError{std::string(updaterErrorDomain), code, std::move(description)};
}

// The announcement: the version as a heading, the notes as plain text, and
// the two choices. Accepting means "Open Download Page".
QDialog* makeOfferDialog(const UpdateItem& item, QWidget* parent)
{
    // The dialog deletes itself on closing, so the caller must not keep using the pointer after it
    // has finished.
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("OrvaneUpdateDialog"));
    dialog->setWindowTitle(QStringLiteral("Software Update"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Orvane %1 is available").arg(QString::fromStdString(item.version)), dialog);
    title->setObjectName(QStringLiteral("UpdateTitle"));
    // Set because a label otherwise guesses the format, and a version string containing markup
    // would be rendered.
    title->setTextFormat(Qt::PlainText);
    QFont heading = title->font();
    heading.setBold(true);
    title->setFont(heading);
    column->addWidget(title);
    // Feed text is outside input: plain text only, never rich text or links.
    auto* notes = new QPlainTextEdit(QString::fromStdString(item.notes), dialog);
    notes->setObjectName(QStringLiteral("UpdateNotes"));
    notes->setReadOnly(true);
    notes->setMinimumSize(360, 120);
    column->addWidget(notes);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* later = buttons->addButton(QStringLiteral("Not Now"), QDialogButtonBox::RejectRole);
    QPushButton* open = buttons->addButton(QStringLiteral("Open Download Page"), QDialogButtonBox::AcceptRole);
    open->setDefault(true);
    // An auto-default button takes over Enter while it has the focus; without that, Enter stays
    // with the download page.
    later->setAutoDefault(false);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    return dialog;
}

} // namespace

FeedUpdater::FeedUpdater(Options options, UpdaterDelegate& delegate, QObject* parent)
    : QObject(parent), options_(std::move(options)), delegate_(delegate),
      network_(std::make_unique<QNetworkAccessManager>())
{
    // Empty hooks are filled in here, so offer() can call both without testing them.
    if (!options_.dialogParent) {
        options_.dialogParent = [] { return QApplication::activeWindow(); };
    }
    if (!options_.openUrl) {
        options_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
}

FeedUpdater::~FeedUpdater()
{
    // Nothing of a running cycle reaches the delegate once the updater goes.
    cycle_ = false;
    // Disconnecting comes first because abort() emits finished() at once, which would otherwise
    // run the handler in a half-destroyed updater.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        delete reply_;
    }
    // Deleting the dialog emits destroyed(), so its handlers are detached beforehand.
    if (dialog_) {
        dialog_->disconnect(this);
        delete dialog_;
    }
}

// Validates the options and takes over the key only when all of them pass, so a failed start
// leaves the updater unstarted. Calling it again after a success returns no error and changes
// nothing.
std::optional<UpdateError> FeedUpdater::start()
{
    if (started_) {
        return std::nullopt;
    }
    if (options_.feed.scheme() != QLatin1String("https") || options_.feed.host().isEmpty()) {
        return updaterError(UpdaterErrorCode::startFailed, "The update feed address is not an https address");
    }
    const auto key = decodeBase64(options_.publicKey);
    if (!key || key->size() != ed25519PublicKeyBytes) {
        return updaterError(UpdaterErrorCode::startFailed, "The update signing key is not Base64 of 32 bytes");
    }
    // Checked up front, because newestUpdate() later compares feed items with these two values.
    if (!parseDottedNumber(options_.currentVersion) || !parseDottedNumber(options_.currentBuild)) {
        return updaterError(UpdaterErrorCode::startFailed,
                            "This build's version \"" + options_.currentVersion + "\" (build \"" + options_.currentBuild
                                + "\") is not a dotted number");
    }
    key_ = *key;
    started_ = true;
    return std::nullopt;
}

bool FeedUpdater::canCheckForUpdates() const { return started_ && !cycle_; }

QWidget* FeedUpdater::dialog() const { return dialog_; }

void FeedUpdater::checkForUpdates()
{
    // A second request during a running check is dropped silently; the delegate hears only about
    // the first.
    if (cycle_) {
        return;
    }
    if (!started_) {
        delegate_.didAbortWithError(updaterError(UpdaterErrorCode::notStarted, "The updater has not been started"));
        return;
    }
    // The delegate can veto a check. The refusal goes back to it as an abort, and cycle_ stays
    // false, so a later attempt is possible.
    if (const auto refusal = delegate_.mayPerform()) {
        delegate_.didAbortWithError(*refusal);
        return;
    }
    // Set before the first request, since the finished handler ignores a reply when no cycle is
    // running.
    cycle_ = true;
    // Without this, ".sig" would be added to the fragment and the feed itself fetched again:
    // "feed.xml#top" must become "feed.xml.sig".
    const QUrl feed = options_.feed.adjusted(QUrl::RemoveFragment);
    const QUrl signature(feed.toString(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::StrictMode);
    // The signature is requested only after the feed has arrived whole. The inner callback keeps
    // its own copy of the body until both parts can be judged.
    fetch(feed, maxFeedBytes, QStringLiteral("The update feed"), [this, signature](const QByteArray& body) {
        fetch(signature, maxSignatureBytes, QStringLiteral("The update feed's signature"),
              [this, body](const QByteArray& signatureFile) { judge(body, signatureFile); });
    });
}

// Downloads one address and calls `done` with the body only after a complete 200 reply within
// `limit`; other outcomes end the cycle through abort(). `what` begins the error text.
void FeedUpdater::fetch(const QUrl& url, qint64 limit, const QString& what, Fetched done)
{
    QNetworkRequest request(url);
    // https to https only; a redirect to http fails the transfer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Neither read from nor saved to a cache, so an old feed is not paired with a fresh signature.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Limits how long a transfer may stall; when it expires, Qt aborts the reply and the handler
    // reports a failed download.
    request.setTransferTimeout(options_.transferTimeoutMilliseconds);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options_.extraCertificates.isEmpty()) {
        // Adds to the default authorities instead of replacing them; peer verification stays on.
        tls.addCaCertificates(options_.extraCertificates);
    }
    request.setSslConfiguration(tls);

    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    // Reads no more than the limit into memory, whatever the server sends.
    reply->setReadBufferSize(64 * 1024);
    // Shared pointers, because the handlers below run after this function has returned and must
    // see the same buffer and flag.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    const auto overLimit = [reply, tooLarge] {
        *tooLarge = true;
        // abort() can emit finished() before it returns, so the flag has to be set by then.
        reply->abort();
    };
    // Ends an oversized transfer as soon as the headers announce it. A missing or understated
    // length is caught by the byte counts below.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, limit, overLimit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            overLimit();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, limit, body, overLimit] {
        // Counts the waiting bytes before taking them: with a limit of 100000, 65536 held plus
        // 40000 waiting is 105536, and the transfer stops.
        if (body->size() + reply->bytesAvailable() > limit) {
            overLimit();
            return;
        }
        body->append(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, limit, what, body, tooLarge, done = std::move(done)] {
        // Deferred deletion, since the reply is still emitting the signal that runs this handler.
        reply->deleteLater();
        // Cleared before `done` runs, because `done` may start the next fetch and store a new
        // reply here.
        if (reply_ == reply) {
            reply_ = nullptr;
        }
        if (!cycle_) {
            return;
        }
        // Tested ahead of the reply's error: the deliberate abort also sets one, and the cause
        // would be reported as a failed download.
        if (*tooLarge) {
            abort(UpdaterErrorCode::feedTooLarge,
                  (what + QStringLiteral(" is larger than %1 bytes").arg(limit)).toStdString());
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            abort(UpdaterErrorCode::downloadFailed,
                  (what + QStringLiteral(" could not be downloaded (") + reply->errorString() + QStringLiteral(")"))
                      .toStdString());
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Qt reports no error for other 2xx codes, so 204 or 206 has to be turned away here.
        if (status != 200) {
            abort(UpdaterErrorCode::downloadFailed,
                  (what + QStringLiteral(" could not be downloaded (HTTP status %1)").arg(status)).toStdString());
            return;
        }
        // Bytes may still be waiting when the transfer ends, so the limit is applied once more
        // before the last read.
        if (body->size() + reply->bytesAvailable() > limit) {
            abort(UpdaterErrorCode::feedTooLarge,
                  (what + QStringLiteral(" is larger than %1 bytes").arg(limit)).toStdString());
            return;
        }
        body->append(reply->readAll());
        done(*body);
    });
}

void FeedUpdater::judge(const QByteArray& feed, const QByteArray& signatureFile)
{
    // Allows for a line break at the end of the signature file.
    const QByteArray text = signatureFile.trimmed();
    const auto signature = decodeBase64(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    // 64 bytes make 88 Base64 characters; the decoded length is what counts.
    if (!signature || signature->size() != ed25519SignatureBytes) {
        abort(UpdaterErrorCode::signatureInvalid, "The update feed's signature is not Base64 of 64 bytes");
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(feed.constData());
    // The signature covers the feed bytes exactly as received, so even a changed space makes it
    // fail.
    if (!verifyEd25519(key_, std::span(bytes, static_cast<std::size_t>(feed.size())), *signature)) {
        abort(UpdaterErrorCode::signatureInvalid, "The update feed's signature does not match its signing key");
        return;
    }
    // Only a feed signed by the key is parsed.
    auto parsed = UpdateFeed::parse(std::string_view(feed.constData(), static_cast<std::size_t>(feed.size())));
    // The parser returns either a feed or a fault text; the text goes to the delegate unchanged.
    if (const auto* fault = std::get_if<std::string>(&parsed)) {
        abort(UpdaterErrorCode::feedInvalid, *fault);
        return;
    }
    const auto item = newestUpdate(std::get<UpdateFeed>(parsed), options_.currentVersion, options_.currentBuild,
                                   delegate_.allowedChannels());
    // Being up to date is a normal end of the cycle, so it goes through finish() with its own code
    // and not through abort().
    if (!item) {
        finish(updaterError(UpdaterErrorCode::noUpdateFound, "No update is available"));
        return;
    }
    offer(*item);
}

void FeedUpdater::offer(const UpdateItem& item)
{
    QDialog* dialog = makeOfferDialog(item, options_.dialogParent());
    dialog_ = dialog;
    const QUrl address(QString::fromStdString(item.url), QUrl::StrictMode);
    // Shared by both handlers. The dialog is destroyed some time after it finishes, when a new
    // check may already have set cycle_; this flag keeps the old dialog from ending that new
    // cycle.
    auto answered = std::make_shared<bool>(false);
    connect(dialog, &QDialog::finished, this, [this, address, answered](int result) {
        *answered = true;
        dialog_ = nullptr;
        // Nothing is opened or reported once the cycle is over.
        if (!cycle_) {
            return;
        }
        // The feed's address is opened only when it is a valid https one.
        if (result == QDialog::Accepted && address.isValid() && address.scheme() == QLatin1String("https")
            && !address.host().isEmpty()) {
            options_.openUrl(address);
        }
        // Both buttons end the cycle without an error, whether or not a page was opened.
        finish(std::nullopt);
    });
    // A dialog that goes with its parent window, unanswered, ends the cycle
    // as "Not Now" would.
    connect(dialog, &QObject::destroyed, this, [this, answered] {
        if (cycle_ && !*answered) {
            finish(std::nullopt);
        }
    });
    // Returns at once; the answer arrives later through finished().
    dialog->open();
}

void FeedUpdater::abort(int code, const std::string& description)
{
    // Cleared before the delegate is told, so the delegate may start a new check from inside its
    // callback.
    cycle_ = false;
    delegate_.didAbortWithError(updaterError(code, description));
}

// Ends a cycle that ran its course; no error means that an offer was shown and then answered or
// closed.
void FeedUpdater::finish(const std::optional<UpdateError>& error)
{
    cycle_ = false;
    delegate_.didFinishUpdateCycle(error);
}

} // namespace ov
