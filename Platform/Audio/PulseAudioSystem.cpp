/*
 * Serves a PulseAudio server's sinks and sources as audio objects with properties, answered from a
 * cached catalog. Server events on the loop's thread post a refresh to the serial queue, which
 * reads a snapshot, maps it, updates the catalog and then calls the listeners whose addresses
 * changed. The connection and its generation belong to that queue; property reads take
 * catalogMutex, and listenersMutex guards the registrations. Neither mutex is held while a
 * listener runs. When the connection fails, the same path runs with an empty device list, and a
 * timer on the queue tries to connect again.
 */
#include "PulseAudioSystem.h"

#include "Clocks.h"
#include "PulseConnection.h"
#include "PulseDeviceCatalog.h"
#include "PulseDeviceMapping.h"
#include "PulseIntrospection.h"
#include "PulseStream.h"
#include "SerialQueue.h"

#include <pulse/subscribe.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace ov {

namespace {

// One registration, shared between the listener map and a notify() pass in progress, so that
// erasing it from the map does not destroy a listener that is still running.
struct ListenerEntry {
    AudioObjectID object = kAudioObjectUnknown;
    PropertyAddress address;
    PropertyListener listener;
    // Held while the listener runs; removal waits on it, except from inside
    // the listener itself (recursive).
    std::recursive_mutex calling;
    bool removed = false; // under `calling`
};

} // namespace

// Queue tasks and server callbacks hold a bare pointer to this state, so the connection must be
// closed and the queue finished before it goes. The destructor of PulseAudioSystem sees to the
// first, the order of the members to the second.
struct PulseAudioSystem::State {
    explicit State(Options options)
        : options(std::move(options))
    {
    }

    // --- Notification queue only ---
    bool connectNow(ov_status& status, std::string& error);
    void refresh();
    void lost(std::uint64_t generation);
    void scheduleRetry();
    void apply(const PulseDeviceList& list);
    void notify(const std::vector<PulseDeviceCatalog::Change>& changes);
    std::string currentDescription() const
    {
        std::lock_guard guard(catalogMutex);
        return description;
    }
    void log(std::string_view line) const
    {
        if (options.log)
            options.log(line);
    }

    // --- Server event thread ---
    void postRefresh();
    static void serverEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self);

    const Options options;
    std::unique_ptr<PulseConnection> control; // queue only
    std::uint64_t generation = 0; // queue only: one per connection
    // Set while a refresh waits on the queue, so that a burst of events adds one task.
    std::atomic<bool> refreshPosted { false };
    std::atomic<bool> closing { false };

    mutable std::mutex catalogMutex;
    PulseDeviceCatalog catalog; // under catalogMutex
    std::string description; // under catalogMutex
    bool connected = false; // under catalogMutex

    std::mutex listenersMutex;
    std::map<PropertyListenerID, std::shared_ptr<ListenerEntry>> listeners; // under listenersMutex
    PropertyListenerID nextListenerID = 1; // under listenersMutex

    // Last: destroyed first, so that the tasks it still runs find every
    // other member alive (they return at once once `closing` is set).
    SerialQueue queue { "Orvane.pulse" };
};

// Opens a connection, subscribes to changes and fills the catalog, in that order. Runs on the
// queue for the first connect and for retries alike; a failure leaves `control` null, which
// scheduleRetry() tests before it tries again.
bool PulseAudioSystem::State::connectNow(ov_status& status, std::string& error)
{
    // A loss report still queued from an older connection carries the older number. Once
    // connection 2 has replaced 1, a late lost(1) finds generation 2 and returns instead of
    // closing the new connection.
    const std::uint64_t mine = ++generation;
    PulseConnection::Options connectionOptions;
    connectionOptions.server = options.server;
    connectionOptions.threadName = "Orvane.pa-ctl";
    connectionOptions.timeoutSeconds = options.connectTimeoutSeconds;
    // Called on the loop's thread, where the connection must not be destroyed, so the work moves
    // to the queue.
    connectionOptions.lost = [this, mine] { queue.async([this, mine] { lost(mine); }); };
    control = PulseConnection::open(std::move(connectionOptions), status, &error);
    if (!control)
        return false;
    const std::string server = PulseIntrospection::serverDescription(*control);
    {
        PulseConnection::Lock lock(*control);
        // Subscribed before the first reading, so that a device appearing after the snapshot still
        // raises an event and gets read.
        pa_context_set_subscribe_callback(control->context(), &State::serverEvent, this);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
            | PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
        if (!control->wait(pa_context_subscribe(control->context(), mask, nullptr, nullptr))) {
            status = control->lastStatus();
            error = control->lastError();
        }
    }
    if (!control->isReady()) {
        control.reset();
        return false;
    }
    {
        // Set before refresh(), because the listeners it calls may ask for isConnected() or the
        // description.
        std::lock_guard guard(catalogMutex);
        description = server;
        connected = true;
    }
    refresh();
    status = kOVStatusNoError;
    return true;
}

void PulseAudioSystem::State::refresh()
{
    // Returning here leaves refreshPosted set. The refresh() that connectNow() runs on the next
    // connection clears it, so events are not held back for good.
    if (closing.load(std::memory_order_acquire) || !control)
        return;
    // Cleared before reading, so that an event during the reading asks for
    // one more.
    refreshPosted.store(false, std::memory_order_release);
    const std::optional<PulseServerSnapshot> snapshot = PulseIntrospection::snapshot(*control);
    if (!snapshot)
        return; // the connection failed; lost() follows
    apply(PulseDeviceMapping::map(*snapshot));
}

// Drops the failed connection, empties the catalog and starts the retries. The description stays,
// so it still names the last server.
void PulseAudioSystem::State::lost(std::uint64_t lostGeneration)
{
    if (closing.load(std::memory_order_acquire) || lostGeneration != generation)
        return;
    control.reset();
    {
        // Cleared before apply(), so that a listener told of a vanished device already sees
        // isConnected() as false.
        std::lock_guard guard(catalogMutex);
        connected = false;
    }
    log("Sound server lost; its devices are gone until it answers again");
    // An empty list makes update() report the listed devices as vanished and any default as
    // changed, so a loss needs no notification code of its own.
    apply(PulseDeviceList {});
    scheduleRetry();
}

// Tries once after the interval and, on failure, schedules itself again. Each try is a new queue
// task, so the retries do not nest on the stack and other tasks can run between them.
void PulseAudioSystem::State::scheduleRetry()
{
    queue.after(options.retryIntervalSeconds, [this] {
        // A connection that is already there must not be replaced by a late timer.
        if (closing.load(std::memory_order_acquire) || control)
            return;
        ov_status status = kOVStatusNoError;
        std::string error;
        if (connectNow(status, error))
            log("Sound server back: " + currentDescription());
        else
            scheduleRetry();
    });
}

void PulseAudioSystem::State::apply(const PulseDeviceList& list)
{
    std::vector<PulseDeviceCatalog::Change> changes;
    {
        // The lock covers the update alone. Listeners usually read properties, which take this
        // same non-recursive mutex, so calling them under it would deadlock; by the time they run,
        // reads give the new values.
        std::lock_guard guard(catalogMutex);
        changes = catalog.update(list);
    }
    notify(changes);
}

// Calls listeners one after another on the queue. If a device's main volume and channels 1 and 2
// change, a listener on channel 1 gets one call with all three addresses.
void PulseAudioSystem::State::notify(const std::vector<PulseDeviceCatalog::Change>& changes)
{
    for (const PulseDeviceCatalog::Change& change : changes) {
        // Each listener of any changed address hears once, with every
        // address of its object that changed.
        std::vector<std::shared_ptr<ListenerEntry>> hearing;
        {
            // Entries are gathered under the lock and called after it is released, so a listener
            // may add or remove listeners, itself included.
            std::lock_guard guard(listenersMutex);
            for (const auto& [id, entry] : listeners) {
                if (entry->object != change.object)
                    continue;
                if (std::find(change.addresses.begin(), change.addresses.end(), entry->address)
                    != change.addresses.end())
                    hearing.push_back(entry);
            }
        }
        for (const auto& entry : hearing) {
            // Removal may have come after the gathering. Checking `removed` under `calling`
            // ensures that no call starts once removePropertyListener() has returned.
            std::lock_guard calling(entry->calling);
            if (!entry->removed)
                entry->listener(change.object, change.addresses);
        }
    }
}

// The exchange lets the first event since the last clearing post a task; later ones rely on that
// task, which has not read the server yet.
void PulseAudioSystem::State::postRefresh()
{
    if (!refreshPosted.exchange(true, std::memory_order_acq_rel))
        queue.async([this] { refresh(); });
}

void PulseAudioSystem::State::serverEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self)
{
    // Any change of a sink, source, card or the defaults: read the whole
    // list again. A desktop has a handful of devices, and one reading keeps
    // sinks, their monitors and the defaults consistent with each other.
    static_cast<State*>(self)->postRefresh();
}

// --- PulseAudioSystem ---------------------------------------------------

std::shared_ptr<PulseAudioSystem> PulseAudioSystem::connect(Options options, ov_status& status, std::string* error)
{
    auto state = std::make_unique<State>(std::move(options));
    bool connected = false;
    std::string message;
    State* raw = state.get();
    // Runs on the queue because `control` and `generation` belong to it; sync makes the caller
    // wait, so the captured locals stay valid.
    raw->queue.sync([&] { connected = raw->connectNow(status, message); });
    if (!connected) {
        if (error)
            *error = message;
        raw->closing.store(true, std::memory_order_release);
        return nullptr;
    }
    return std::shared_ptr<PulseAudioSystem>(new PulseAudioSystem(std::move(state)));
}

PulseAudioSystem::PulseAudioSystem(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

// Closes the connection on the queue while the queue still exists, since the loop's callbacks post
// to it. Once `closing` is set, refresh, loss and retry tasks still waiting return without
// connecting again.
PulseAudioSystem::~PulseAudioSystem()
{
    State* state = state_.get();
    state->queue.sync([state] {
        state->closing.store(true, std::memory_order_release);
        state->control.reset();
    });
}

// The lock covers one call. Two reads in a row may see different catalogs when a refresh falls
// between them.
bool PulseAudioSystem::hasProperty(AudioObjectID object, const PropertyAddress& address)
{
    std::lock_guard guard(state_->catalogMutex);
    return state_->catalog.hasProperty(object, address);
}

ov_status PulseAudioSystem::getProperty(
    AudioObjectID object, const PropertyAddress& address, std::span<const std::uint8_t>, PropertyValue& value)
{
    std::lock_guard guard(state_->catalogMutex);
    return state_->catalog.getProperty(object, address, value);
}

ov_status PulseAudioSystem::isPropertySettable(AudioObjectID object, const PropertyAddress& address, bool& settable)
{
    std::lock_guard guard(state_->catalogMutex);
    return state_->catalog.isPropertySettable(object, address, settable);
}

// Works in two steps: the catalog checks the request and works out the level of each channel, then
// the queue sends them to the server and reads the devices back.
ov_status PulseAudioSystem::setProperty(
    AudioObjectID object, const PropertyAddress& address, const PropertyValue& value)
{
    PulseDeviceCatalog::VolumeChange change;
    {
        // Released before the queue is used: refresh() takes this mutex on the queue's thread, and
        // waiting for it with the mutex held would deadlock. `change` holds its own name and
        // levels, so it outlives the lock.
        std::lock_guard guard(state_->catalogMutex);
        const ov_status planned = state_->catalog.planVolumeChange(object, address, value, change);
        if (planned != kOVStatusNoError)
            return planned;
    }
    // Stays the answer when the connection is gone by the time the task runs.
    ov_status status = kOVStatusBadDevice;
    State* state = state_.get();
    state->queue.sync([&] {
        if (state->closing.load(std::memory_order_acquire) || !state->control)
            return;
        status = PulseIntrospection::setSourceVolume(*state->control, change.sourceName, change.channelDb);
        // Runs before sync returns, so the caller's next read sees what the server made of the
        // request. Listeners of the change are called in here too.
        if (status == kOVStatusNoError)
            state->refresh();
    });
    return status;
}

ov_status PulseAudioSystem::addPropertyListener(
    AudioObjectID object, const PropertyAddress& address, PropertyListener listener, PropertyListenerID& id)
{
    if (!listener)
        return kOVStatusParamErr;
    {
        std::lock_guard guard(state_->catalogMutex);
        // The object must be in the catalog now, but a registration is not dropped when its device
        // vanishes; it stays until it is removed.
        if (!state_->catalog.isKnownObject(object))
            return kOVStatusBadObject;
    }
    auto entry = std::make_shared<ListenerEntry>();
    entry->object = object;
    entry->address = address;
    entry->listener = std::move(listener);
    std::lock_guard guard(state_->listenersMutex);
    id = state_->nextListenerID++;
    state_->listeners.emplace(id, std::move(entry));
    return kOVStatusNoError;
}

ov_status PulseAudioSystem::removePropertyListener(
    AudioObjectID object, const PropertyAddress& address, PropertyListenerID id)
{
    std::shared_ptr<ListenerEntry> entry;
    {
        std::lock_guard guard(state_->listenersMutex);
        const auto found = state_->listeners.find(id);
        // The id alone finds the entry, yet object and address must match as well; otherwise the
        // registration stays in place.
        if (found == state_->listeners.end() || found->second->object != object || !(found->second->address == address))
            return kOVStatusParamErr;
        entry = found->second;
        state_->listeners.erase(found);
    }
    // Waits for a call running on another thread, so the caller may free what the listener uses
    // once this returns. listenersMutex is already released, so a running listener that needs it
    // can finish.
    std::lock_guard calling(entry->calling);
    entry->removed = true;
    return kOVStatusNoError;
}

// Checks the request against the catalog, copies what the stream needs and opens the stream on a
// connection of its own.
std::unique_ptr<AudioStream> PulseAudioSystem::openStream(const StreamRequest& request, ov_status& status)
{
    const bool input = request.direction == StreamDirection::input;
    if ((input && !request.onInput) || (!input && !request.onOutput)) {
        status = kOVStatusParamErr;
        return nullptr;
    }
    PulseStream::Target target;
    {
        std::lock_guard guard(state_->catalogMutex);
        // The pointer leads into the catalog and holds until the next update, so everything needed
        // is copied out under the lock.
        const PulseDevice* device = state_->catalog.device(request.device);
        if (!device) {
            status = kOVStatusBadDevice;
            return nullptr;
        }
        // A device without channels in the requested direction exists but cannot serve it, hence a
        // status other than the one for an unknown device.
        const std::uint32_t channels = input ? device->inputChannels : device->outputChannels;
        if (channels == 0) {
            status = kOVStatusUnsupportedOperation;
            return nullptr;
        }
        target.serverName = input ? device->sourceName : device->sinkName;
        target.channelMap = input ? device->inputChannelMap : device->outputChannelMap;
        target.format = { device->rate, channels };
        // A device with both sides is a null sink and its monitor.
        target.followTiming = !(input && !device->sinkName.empty());
    }
    // From here on without the lock: connecting can last as long as the timeout, and property
    // reads must not wait for that.
    PulseConnection::Options connection;
    connection.server = state_->options.server;
    connection.timeoutSeconds = state_->options.connectTimeoutSeconds;
    return PulseStream::open(connection, target, request, status, state_->options.buffering);
}

double PulseAudioSystem::hostSeconds() const
{
    return uptimeSeconds();
}

std::string PulseAudioSystem::serverDescription() const
{
    std::lock_guard guard(state_->catalogMutex);
    return state_->description;
}

bool PulseAudioSystem::isConnected() const
{
    std::lock_guard guard(state_->catalogMutex);
    return state_->connected;
}

} // namespace ov
