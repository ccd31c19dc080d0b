/*
 * Stores and finds secrets through libsecret's blocking calls, each bounded by a watcher thread
 * that cancels it when time runs out. connect() must succeed first: it is the source of the
 * service object that load() and store() use, along with the timeout they reuse. Both look items
 * up by the same schema and a one-entry attribute table, so what one writes the other finds. When
 * built without libsecret, connect() gives nothing and the remaining methods report an I/O error.
 */
#include "SecretServiceKeyStore.h"

#if ORVANE_HAVE_LIBSECRET
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace ov {

#if ORVANE_HAVE_LIBSECRET

namespace {

const SecretSchema& producerSchema()
{
    // Built once, on first use. The zeroed struct leaves the second attribute's name null, which
    // is how libsecret recognises the end of the list.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.orvane.private-input.producer";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "tag";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return schema;
}

// The attribute table of one tag; `tag` must outlive it.
struct TagAttributes {
    // The table gets no destroy functions, so it borrows both strings and frees neither; the casts
    // only satisfy GLib's non-const parameters.
    explicit TagAttributes(const std::string& tag) : table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table, const_cast<char*>("tag"), const_cast<char*>(tag.c_str()));
    }
    ~TagAttributes() { g_hash_table_unref(table); }
    TagAttributes(const TagAttributes&) = delete;
    TagAttributes& operator=(const TagAttributes&) = delete;
    GHashTable* table;
};

// Cancels a blocking libsecret call that has not returned in time. A session
// bus without a Secret Service can hold a call for GDBus's 25 s default
// while activation fails; the caller should fall back well before that.
class CallDeadline {
public:
    // The thread starts in the constructor body, when the mutex, condition variable and flag that
    // it uses already exist.
    explicit CallDeadline(double seconds) : cancellable_(g_cancellable_new())
    {
        watcher_ = std::thread([this, seconds] {
            std::unique_lock guard(lock_);
            // The predicate covers spurious wake-ups and a call that finished before the wait
            // began. wait_for() gives false only when the time is up and done_ is still unset, and
            // then the call is cancelled.
            if (!changed_.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return done_; }))
                g_cancellable_cancel(cancellable_);
        });
    }
    // The order matters: set the flag under the lock, wake the watcher, join it, and only then
    // drop the cancellable, which the watcher might otherwise still use.
    ~CallDeadline()
    {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;
    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread watcher_;
};

} // namespace

// Defined here so that the header needs no libsecret types. It owns one reference to the service
// and remembers the timeout given to connect().
struct SecretServiceKeyStore::Connection {
    SecretService* service = nullptr;
    double timeoutSeconds = 3.0;
    ~Connection()
    {
        if (service != nullptr)
            g_object_unref(service);
    }
};

std::unique_ptr<SecretServiceKeyStore> SecretServiceKeyStore::connect(double timeoutSeconds)
{
    GError* error = nullptr;
    SecretService* service = nullptr;
    {
        // The inner scope ends the deadline as soon as the call returns, joining its watcher
        // before the result is examined.
        CallDeadline deadline(timeoutSeconds);
        // Opening the transfer session makes the service answer once, so a
        // bus without a running service is found out here, not at first use.
        service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error);
    }
    if (error != nullptr)
        g_error_free(error);
    // The reason for a failure is dropped: timeout, missing bus and missing service all come back
    // as a null pointer.
    if (service == nullptr)
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->service = service;
    connection->timeoutSeconds = timeoutSeconds;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SecretServiceKeyStore>(new SecretServiceKeyStore(std::move(connection)));
}

KeyLookup SecretServiceKeyStore::load(std::string_view tag)
{
    KeyLookup result;
    if (!isValidKeyTag(tag)) {
        result.status = kOVStatusSecParam;
        return result;
    }
    // A string_view need not end in a null character, but the attribute table needs a C string;
    // this copy also outlives the table.
    const std::string tagText(tag);
    TagAttributes attributes(tagText);
    GError* error = nullptr;
    GList* items = nullptr;
    {
        CallDeadline deadline(connection_->timeoutSeconds);
        // No SECRET_SEARCH_UNLOCK: unlocking is what shows a prompt.
        items = secret_service_search_sync(connection_->service, &producerSchema(), attributes.table,
                                           SECRET_SEARCH_LOAD_SECRETS, deadline.cancellable(), &error);
    }
    // A cancelled search lands here too, so running out of time reads as an I/O error and not as a
    // missing key.
    if (error != nullptr) {
        g_error_free(error);
        result.status = kOVStatusSecIO;
        result.problem = "the Secret Service did not answer the key search";
        return result;
    }
    // The walk ends at the first usable secret. With no items at all, the result keeps its default
    // not-found status.
    for (GList* node = items; node != nullptr && result.status != kOVStatusNoError; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        SecretValue* value = secret_item_get_secret(item);
        // A locked item yields no value and is reported as needing interaction; an unlocked one
        // without a value leaves the status as it was.
        if (value == nullptr) {
            if (secret_item_get_locked(item)) {
                result.status = kOVStatusSecInteractionNotAllowed;
                result.problem = "the key's collection is locked";
            }
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // An empty secret is treated as no key. Otherwise the bytes are copied before the value
        // that owns them is released.
        if (bytes != nullptr && length > 0) {
            result.key.assign({reinterpret_cast<const std::uint8_t*>(bytes), length});
            result.status = kOVStatusNoError;
            result.problem.clear();
        }
        // libsecret keeps secrets in non-pageable memory and wipes them
        // when the value is released.
        secret_value_unref(value);
    }
    // The search hands over both the list and a reference to each item, so both are released here,
    // also after an early end of the loop.
    g_list_free_full(items, g_object_unref);
    return result;
}

ov_status SecretServiceKeyStore::store(std::string_view tag, std::string_view label,
                                       std::span<const std::uint8_t> secret)
{
    if (!isValidKeyTag(tag) || secret.empty())
        return kOVStatusSecParam;
    const std::string tagText(tag);
    const std::string labelText(label);
    TagAttributes attributes(tagText);
    // The length is passed explicitly because binary key bytes may contain zeros; libsecret makes
    // its own copy, released after the call.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), "application/octet-stream");
    GError* error = nullptr;
    gboolean stored = FALSE;
    {
        CallDeadline deadline(connection_->timeoutSeconds);
        stored = secret_service_store_sync(connection_->service, &producerSchema(), attributes.table,
                                           SECRET_COLLECTION_DEFAULT, labelText.c_str(), value,
                                           deadline.cancellable(), &error);
    }
    secret_value_unref(value);
    if (error != nullptr)
        g_error_free(error);
    // Timeout, refusal and lost connection all become the same I/O status.
    return stored ? kOVStatusNoError : kOVStatusSecIO;
}

#else // built without libsecret: no Secret Service ever answers

// An empty definition is enough for the unique_ptr member to be destroyed in this build.
struct SecretServiceKeyStore::Connection {};

std::unique_ptr<SecretServiceKeyStore> SecretServiceKeyStore::connect(double) { return nullptr; }

// connect() hands out no instance in this build; this body and the next complete the KeyStore
// interface.
KeyLookup SecretServiceKeyStore::load(std::string_view)
{
    KeyLookup result;
    result.status = kOVStatusSecIO;
    return result;
}

ov_status SecretServiceKeyStore::store(std::string_view, std::string_view, std::span<const std::uint8_t>)
{
    return kOVStatusSecIO;
}

#endif

SecretServiceKeyStore::SecretServiceKeyStore(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection))
{
}

// Defaulted here rather than in the header, because deleting the Connection needs its full
// definition.
SecretServiceKeyStore::~SecretServiceKeyStore() = default;

} // namespace ov
