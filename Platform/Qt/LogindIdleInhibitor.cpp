/*
 * Maps each token to the descriptor that logind returns for it, and touches that map only on the
 * thread of context_, so it needs no mutex. begin() and end() post request() and release() there;
 * request() sends the call and answer() files the reply. An entry goes from pending to held to
 * erased. If end() overtakes the reply, the entry is marked as ended and erased when the reply
 * comes.
 */
#include "LogindIdleInhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QMetaObject>
#include <QObject>

#include <utility>

namespace ov {
namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
// logind answers within milliseconds; a stuck bus must not keep a request
// pending for the default 25 s.
constexpr int replyTimeoutMs = 5000;

} // namespace

LogindIdleInhibitor::LogindIdleInhibitor() : LogindIdleInhibitor(QDBusConnection::systemBus()) {}

LogindIdleInhibitor::LogindIdleInhibitor(QDBusConnection bus, QString what, QString mode)
    : bus_(std::move(bus)), what_(std::move(what)), mode_(std::move(mode)), context_(std::make_unique<QObject>())
{
    // Posted calls run on the thread their receiver lives on, so this makes them run on the
    // application's thread whichever thread built the object.
    if (QCoreApplication* app = QCoreApplication::instance())
        context_->moveToThread(app->thread());
}

LogindIdleInhibitor::~LogindIdleInhibitor()
{
    // Pending replies and posted calls go first, then every held descriptor
    // is closed with its entry.
    context_.reset();
    entries_.clear();
}

std::optional<std::uint64_t> LogindIdleInhibitor::begin(std::string_view reason)
{
    if (!bus_.isConnected())
        return std::nullopt;
    // The atomic counter gives concurrent callers different tokens, starting at 1. The token
    // exists before the request has run, so the caller can already pass it to end().
    const std::uint64_t token = nextToken_.fetch_add(1);
    // A deep copy: the caller's characters may be gone by the time the posted call runs.
    const QString text = QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size()));
    QMetaObject::invokeMethod(context_.get(), [this, token, text] { request(token, text); }, Qt::QueuedConnection);
    return token;
}

void LogindIdleInhibitor::end(std::uint64_t token)
{
    // Goes through the same queue as begin(), so for a token just returned by begin(), request()
    // has made the entry before release() looks for it.
    QMetaObject::invokeMethod(context_.get(), [this, token] { release(token); }, Qt::QueuedConnection);
}

std::size_t LogindIdleInhibitor::heldCount() const
{
    std::size_t count = 0;
    for (const auto& [token, entry] : entries_)
        count += entry.descriptor.has_value() ? 1 : 0;
    return count;
}

// An entry that was ended before its answer still counts here until the reply erases it.
std::size_t LogindIdleInhibitor::pendingCount() const
{
    std::size_t count = 0;
    for (const auto& [token, entry] : entries_)
        count += entry.answered ? 0 : 1;
    return count;
}

void LogindIdleInhibitor::request(std::uint64_t token, const QString& reason)
{
    // Entered before the call is sent, so that a release() arriving before the reply finds
    // something to mark.
    entries_.emplace(token, Entry{});
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Inhibit"));
    call << what_ << QStringLiteral("Orvane") << reason << mode_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, replyTimeoutMs), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                     [this, token](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                         // A reply without an error but with an unusable descriptor is treated as
                         // a refusal too.
                         if (reply.isError() || !reply.value().isValid()) {
                             qDebug() << "logind" << what_ << "inhibitor unavailable:" << reply.error().name();
                             answer(token, std::nullopt);
                         } else {
                             answer(token, reply.value());
                         }
                     });
}

void LogindIdleInhibitor::answer(std::uint64_t token, std::optional<QDBusUnixFileDescriptor> descriptor)
{
    const auto found = entries_.find(token);
    if (found == entries_.end())
        return;
    // For example, begin() returns 1 and end(1) runs before logind answers: ended is set, so the
    // arriving descriptor is not stored and closes with the reply's last copy. A refusal erases
    // the entry as well.
    if (found->second.ended || !descriptor) {
        entries_.erase(found);
        return;
    }
    found->second.answered = true;
    found->second.descriptor = std::move(descriptor);
}

void LogindIdleInhibitor::release(std::uint64_t token)
{
    const auto found = entries_.find(token);
    if (found == entries_.end())
        return;
    // Erasing an answered entry destroys its descriptor, which gives up the lock. An unanswered
    // one stays, so that pendingCount() keeps counting it.
    if (found->second.answered)
        entries_.erase(found);
    else
        found->second.ended = true;
}

} // namespace ov
