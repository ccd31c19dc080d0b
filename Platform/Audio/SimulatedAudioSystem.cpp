/*
 * Runs audio devices that exist only in memory behind HAL-style property, listener and stream
 * calls, with time driven by a clock thread or by advance(). Devices live in a shared State, whose
 * `mutex` guards them, their streams, the scripted events and the pending notices. Starting a
 * stream starts its device's clock; runDue() then merges events and device periods in time order,
 * and runPeriod() calls output callbacks before input ones. Changes queue notices under the lock,
 * and flushNotices() hands them to listeners, so a public method that raises notices has to flush
 * before it returns.
 */
#include "SimulatedAudioSystem.h"

#include "Clocks.h"
#include "SerialQueue.h"
#include "SignalGenerator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace ov {

namespace {

// Ids below this are left free, as Core Audio keeps its low ids for the
// system object and plug-ins.
constexpr AudioObjectID kFirstDeviceID = 40;

// In real-time mode a clock thread that fell this far behind (a debugger,
// an overloaded machine) resynchronises instead of bursting: the missed
// periods are lost, as a real device would drop them.
constexpr double kLateResyncSeconds = 0.25;

// Declared ahead because SimDevice lists its streams, while SimStream needs the complete State,
// which is built on SimDevice.
struct SimStream;

// Kept for the life of State even after removal, so that a restore finds the spec, provider and
// volume again. What changes in it after listing is guarded by State::mutex. The buffer size stays
// as given to makeDevice(), which is what lets the audio vectors be sized once.
struct SimDevice {
    // Replaced when the device is listed again, so code that must survive an unplug holds the uid
    // instead.
    AudioObjectID id = 0;
    SimulatedDeviceSpec spec;
    std::vector<AudioObjectID> inputStreamIDs;
    std::vector<AudioObjectID> outputStreamIDs;
    // False after removal: lookups by id then skip the device, while deviceWithUID() still finds
    // it.
    bool listed = true;
    std::shared_ptr<CustomPropertyProvider> provider;

    float volumeDecibels = 0;
    float inputGain = 1; // linear, relative to the fixture's starting volume

    // Clock: periods are anchored at `origin` while any stream runs.
    bool clockRunning = false;
    double origin = 0;
    // Also counts periods skipped by a stall, so that the schedule stays on its grid.
    std::uint64_t periodIndex = 0;
    double periodSeconds = 0;
    // Simulated time before which periods are skipped. Minus infinity means no stall, as no due
    // time lies below it.
    double stallUntil = -std::numeric_limits<double>::infinity();

    // Audio, sized once for the device's buffer.
    std::unique_ptr<SignalGenerator> generator;
    std::vector<float> signal; // one channel of the current period
    std::vector<float> mix; // output channels, planar
    std::vector<float> silence; // a zero channel
    std::vector<const float*> inputSources; // per input channel
    // Not owned: a SimStream enters in openStream() and leaves through detach() or endStreams(),
    // under the lock, so no pointer here outlives its stream.
    std::vector<SimStream*> streams;

    bool recording = false;
    std::size_t recordLimit = 0;
    std::vector<float> recorded;

    // Multiplying from the origin instead of adding periods up keeps rounding errors from building
    // up. With 512 frames at 48 kHz, period 3 is due at origin + 3 * 0.010667 = origin + 0.032 s.
    double nextDue() const { return origin + double(periodIndex) * periodSeconds; }
};

// Serves the device's frames of one period to an input callback.
class PeriodRenderer final : public InputRenderer {
public:
    // Borrowed from the device's inputSources, so the renderer is good only during the callback it
    // is passed to.
    const float* const* sources = nullptr;
    std::uint32_t channels = 0;
    std::uint32_t frames = 0;
    // When set, render() fails at once and the other fields may stay at their defaults, which
    // endStreams() relies on.
    ov_status failure = kOVStatusNoError;

    // Copies and changes nothing in the renderer, so several streams, or one stream asking twice,
    // get the same samples. Buffers beyond the device's channels are left as they were: with three
    // buffers and a mono device just the first is written.
    ov_status render(std::span<AudioChannelBuffer> buffers, std::uint32_t requested) const override
    {
        if (failure != kOVStatusNoError)
            return failure;
        if (requested != frames)
            return kOVStatusParamErr;
        const std::size_t count = std::min<std::size_t>(buffers.size(), channels);
        for (std::size_t c = 0; c < count; ++c) {
            AudioChannelBuffer& buffer = buffers[c];
            // Checked as each channel is reached, so a bad second buffer is reported after the
            // first has already been filled.
            if (!buffer.data || buffer.byteSize < requested * sizeof(float))
                return kOVStatusParamErr;
            std::copy(sources[c], sources[c] + requested, buffer.data);
        }
        return kOVStatusNoError;
    }
};

// A change waiting to be told to listeners. It carries no value, so a listener that reads the
// property may already see a later change.
struct Notice {
    AudioObjectID object;
    PropertyAddress address;
};

// Shared between the map and a delivery in progress, so erasing it from the map does not destroy a
// listener that is being called.
struct ListenerEntry {
    PropertyListener listener;
    std::recursive_mutex calling; // held while the listener runs
    bool removed = false; // guarded by `calling`
};

// Listeners match on all four parts exactly. There are no wildcards, so a listener on one scope or
// element hears nothing of another.
struct ListenerKey {
    AudioObjectID object;
    std::uint32_t selector;
    std::uint32_t scope;
    std::uint32_t element;
    auto operator<=>(const ListenerKey&) const = default;
};

bool fitsScope(std::uint32_t scope)
{
    return scope == AudioScope::global || scope == AudioScope::input || scope == AudioScope::output;
}

} // namespace

// Held by the system and by each SimStream, so a stream can still be stopped or destroyed after
// the system is gone. Stream callbacks run with `mutex` held and must not call start(), stop() or
// system methods that lock it; listeners and property providers are called with it released.
// `mutex` and listenerMutex are not held together, so they have no order.
struct SimulatedAudioSystem::State : std::enable_shared_from_this<State> {
    Options options;
    mutable std::mutex mutex;
    std::condition_variable clockChanged;

    std::vector<std::shared_ptr<SimDevice>> devices; // creation order; removed ones stay with listed = false
    std::map<AudioObjectID, std::shared_ptr<SimDevice>> streamOwners;
    // Only counts up, so a restored device and its streams get ids that were not used before.
    AudioObjectID nextID = kFirstDeviceID;
    // Kept as a uid and turned into an id on each read.
    std::string defaultInput;
    std::string defaultOutput;
    std::vector<SimulatedEvent> events; // by time
    std::size_t nextEvent = 0;

    // Clock.
    double hostOrigin = 0; // host seconds at creation
    double realOrigin = 0; // CLOCK_MONOTONIC at creation
    // Simulated seconds since creation. Atomic because elapsedSeconds() and hostSeconds() read it
    // without the lock.
    std::atomic<double> manualElapsed { 0 };
    std::thread clockThread;
    // Guarded by `mutex`, so clockLoop() cannot miss the change between its test and its wait.
    bool stopping = false;

    // Listeners.
    std::mutex listenerMutex;
    std::multimap<ListenerKey, std::pair<PropertyListenerID, std::shared_ptr<ListenerEntry>>> listeners;
    PropertyListenerID nextListenerID = 1;
    std::vector<Notice> pendingNotices; // guarded by `mutex`
    // Exists in real-time mode only.
    std::unique_ptr<SerialQueue> notifyQueue;

    // --- time ---

    double elapsed() const
    {
        if (options.clock == ClockMode::manual)
            return manualElapsed.load(std::memory_order_acquire);
        // Simulated seconds: at speed 4, half a real second counts as 2. Event times, due times
        // and stalls use the same unit.
        return (uptimeSeconds() - realOrigin) * options.speed;
    }

    // --- lookup, under `mutex` ---

    std::shared_ptr<SimDevice> listedDevice(AudioObjectID id) const
    {
        for (const auto& device : devices)
            if (device->listed && device->id == id)
                return device;
        return nullptr;
    }

    // Also finds removed devices, which restoring needs; callers that want a present one test
    // `listed` themselves.
    std::shared_ptr<SimDevice> deviceWithUID(std::string_view uid) const
    {
        for (const auto& device : devices)
            if (device->spec.uid == uid)
                return device;
        return nullptr;
    }

    // Just queues the change; nobody hears of it until flushNotices() runs.
    void notice(AudioObjectID object, std::uint32_t selector, std::uint32_t scope = AudioScope::global,
        std::uint32_t element = kAudioElementMain)
    {
        pendingNotices.push_back(Notice { object, PropertyAddress { selector, scope, element } });
    }

    // --- devices, under `mutex` ---

    void assignIDs(SimDevice& device)
    {
        // Ids run on from device to device: a first device with one input and one output stream
        // gets 40, 41 and 42, and the next starts at 43.
        device.id = nextID++;
        device.inputStreamIDs.clear();
        device.outputStreamIDs.clear();
        for (std::size_t i = 0; i < device.spec.inputStreams.size(); ++i)
            device.inputStreamIDs.push_back(nextID++);
        for (std::size_t i = 0; i < device.spec.outputStreams.size(); ++i)
            device.outputStreamIDs.push_back(nextID++);
    }

    // Builds a device without listing it or touching shared state, so addDevice() can call it
    // unlocked. A wav signal is decoded here, and a FixtureError from that leaves the system as it
    // was.
    std::shared_ptr<SimDevice> makeDevice(SimulatedDeviceSpec spec)
    {
        auto device = std::make_shared<SimDevice>();
        device->spec = std::move(spec);
        const SimulatedDeviceSpec& s = device->spec;
        if (s.inputVolume)
            device->volumeDecibels = s.inputVolume->decibels;
        const std::uint32_t frames = s.bufferFrames;
        device->generator = std::make_unique<SignalGenerator>(s.signal, s.rate);
        device->signal.assign(frames, 0.0f);
        device->silence.assign(frames, 0.0f);
        device->mix.assign(std::size_t(frames) * s.outputChannels(), 0.0f);
        device->inputSources.assign(s.inputChannels(), nullptr);
        device->streams.reserve(8);
        return device;
    }

    // The duplicate test comes before any change, so a throw leaves the ids, devices and
    // streamOwners alone.
    void list(const std::shared_ptr<SimDevice>& device)
    {
        for (const auto& other : devices)
            if (other->listed && other->spec.uid == device->spec.uid)
                throw FixtureError("uid: \"" + device->spec.uid + "\" is listed twice");
        assignIDs(*device);
        devices.push_back(device);
        for (AudioObjectID stream : device->inputStreamIDs)
            streamOwners[stream] = device;
        for (AudioObjectID stream : device->outputStreamIDs)
            streamOwners[stream] = device;
        notice(kAudioSystemObjectID, AudioSelector::devices);
    }

    // Creation order decides, not id order: a restored device keeps its old place although its id
    // is now higher.
    std::shared_ptr<SimDevice> firstListed(bool input) const
    {
        for (const auto& device : devices)
            if (device->listed && (input ? device->spec.inputChannels() : device->spec.outputChannels()) > 0)
                return device;
        return nullptr;
    }

    void unlist(SimDevice& device)
    {
        endStreams(device, kOVStatusBadDevice);
        device.listed = false;
        for (AudioObjectID stream : device.inputStreamIDs)
            streamOwners.erase(stream);
        for (AudioObjectID stream : device.outputStreamIDs)
            streamOwners.erase(stream);
        // Sent on the old id, where the listeners are registered. By the time they run, reading a
        // property of that id gives kOVStatusBadObject.
        notice(device.id, AudioSelector::deviceIsAlive);
        notice(kAudioSystemObjectID, AudioSelector::devices);
        // The system picks another default, as Core Audio does when the
        // default device goes away.
        if (defaultInput == device.spec.uid) {
            // The leaving device is already unlisted, so it cannot be picked as its own successor.
            const auto next = firstListed(true);
            defaultInput = next ? next->spec.uid : "";
            notice(kAudioSystemObjectID, AudioSelector::defaultInputDevice);
        }
        if (defaultOutput == device.spec.uid) {
            const auto next = firstListed(false);
            defaultOutput = next ? next->spec.uid : "";
            notice(kAudioSystemObjectID, AudioSelector::defaultOutputDevice);
        }
    }

    // Brings a removed device back under new ids; nullopt when it is already present. Its former
    // streams stay failed, and a default that moved elsewhere does not move back.
    std::optional<AudioObjectID> relist(const std::shared_ptr<SimDevice>& device)
    {
        if (device->listed)
            return std::nullopt;
        device->listed = true;
        device->clockRunning = false;
        device->stallUntil = -std::numeric_limits<double>::infinity();
        assignIDs(*device);
        for (AudioObjectID stream : device->inputStreamIDs)
            streamOwners[stream] = device;
        for (AudioObjectID stream : device->outputStreamIDs)
            streamOwners[stream] = device;
        notice(kAudioSystemObjectID, AudioSelector::devices);
        return device->id;
    }

    // Changes the nominal rate alone. Open streams keep the format they were given and a running
    // clock keeps its period; a stream opened later takes the new rate.
    void setRate(SimDevice& device, double rate)
    {
        if (device.spec.rate == rate)
            return;
        device.spec.rate = rate;
        notice(device.id, AudioSelector::nominalSampleRate);
    }

    // An event for an unknown device, or one that does not apply now, such as removing a removed
    // device, is dropped without an error.
    void applyEvent(const SimulatedEvent& event)
    {
        const auto device = deviceWithUID(event.device);
        if (!device)
            return;
        switch (event.action) {
        case SimulatedEvent::Action::remove:
            if (device->listed)
                unlist(*device);
            break;
        case SimulatedEvent::Action::restore:
            relist(device);
            break;
        case SimulatedEvent::Action::rate:
            if (device->listed)
                setRate(*device, event.value);
            break;
        case SimulatedEvent::Action::stall:
            // Counted from the event's own time, not from elapsed(), so a late clock thread does
            // not lengthen the stall: at = 2 with value = 0.5 ends at 2.5.
            device->stallUntil = event.at + event.value;
            break;
        }
    }

    // --- audio, under `mutex` ---

    void endStreams(SimDevice& device, ov_status status);
    void runPeriod(SimDevice& device, double due);
    bool anyRunning(const SimDevice& device) const;

    // Runs every event and period due at or before `until`, in time order.
    void runDue(double until)
    {
        // Each pass runs one thing and then looks again, because an event can remove a device and
        // a period moves its device's next due time. Manual mode skips nothing: with a 512-frame
        // device at 48 kHz started at 0, advance(1.0) runs 94 periods, due from 0 to 0.992.
        for (;;) {
            double earliest = std::numeric_limits<double>::infinity();
            SimDevice* next = nullptr;
            for (const auto& device : devices) {
                if (!device->listed || !device->clockRunning)
                    continue;
                const double due = device->nextDue();
                // Strictly less, so devices due at the same moment run in creation order and
                // manual runs are repeatable.
                if (due < earliest) {
                    earliest = due;
                    next = device.get();
                }
            }
            const double eventDue
                = nextEvent < events.size() ? events[nextEvent].at : std::numeric_limits<double>::infinity();
            // An event goes before a period due at the same time, so a device removed at 2.0 does
            // not run its period of 2.0.
            if (eventDue <= until && eventDue <= earliest) {
                applyEvent(events[nextEvent++]);
                continue;
            }
            if (!next || earliest > until)
                return;
            if (options.clock == ClockMode::realTime && earliest < until - kLateResyncSeconds) {
                // The grid restarts at `until`: a period due at 10.0 but seen at 10.4 is 0.4 s
                // late, so origin becomes 10.4 and the next pass runs it as period 0. A backlog of
                // up to 0.25 s is caught up instead.
                next->origin = until;
                next->periodIndex = 0;
                continue;
            }
            runPeriod(*next, earliest);
            // Counted even when runPeriod() skipped the period for a stall or a dead device;
            // otherwise the same due time would come up forever.
            ++next->periodIndex;
        }
    }

    // Infinity when no event is left and no clock runs, which makes clockLoop() wait until it is
    // notified.
    double nextWake() const
    {
        double earliest = nextEvent < events.size() ? events[nextEvent].at : std::numeric_limits<double>::infinity();
        for (const auto& device : devices)
            if (device->listed && device->clockRunning)
                earliest = std::min(earliest, device->nextDue());
        return earliest;
    }

    // Body of the clock thread, which also runs the stream callbacks. Wake-ups that come early or
    // for no reason do no harm: runDue() finds nothing due and the wait is worked out anew.
    void clockLoop()
    {
        std::unique_lock guard(mutex);
        while (!stopping) {
            runDue(elapsed());
            flushNotices(guard);
            if (stopping)
                break;
            const double wake = nextWake();
            if (std::isfinite(wake)) {
                // From simulated back to real seconds: at speed 4 a period 0.02 s ahead is a real
                // wait of 0.005 s. The clamp covers a wake time that passed while runDue() was
                // working.
                const double realDelay = std::max(0.0, (wake - elapsed()) / options.speed);
                clockChanged.wait_for(guard, std::chrono::duration<double>(realDelay));
            } else {
                clockChanged.wait(guard);
            }
        }
    }

    // --- listeners ---

    // Hands the collected notices to the listeners: on the notification
    // thread in real-time mode, on this thread (after unlocking) in manual
    // mode. Called with `guard` holding `mutex`; returns with it held.
    void flushNotices(std::unique_lock<std::mutex>& guard)
    {
        if (pendingNotices.empty())
            return;
        std::vector<Notice> notices;
        // Taken over before unlocking, so notices raised meanwhile, by a listener for instance, go
        // into another flush and none goes out twice.
        notices.swap(pendingNotices);
        if (options.clock == ClockMode::realTime) {
            // The weak pointer keeps a queued delivery from holding State alive; if State is gone,
            // the notices are dropped. Posting under `mutex` queues them in the order of the
            // changes.
            notifyQueue->async([weak = weak_from_this(), notices = std::move(notices)] {
                if (const auto state = weak.lock())
                    state->deliver(notices);
            });
            return;
        }
        // Released so that a listener can call back into the system. A caller must expect shared
        // state to have changed when this returns.
        guard.unlock();
        deliver(notices);
        guard.lock();
    }

    void deliver(const std::vector<Notice>& notices)
    {
        for (const Notice& notice : notices) {
            // Targets are copied out first, so listenerMutex is free during the calls and a
            // listener may add or remove listeners. One removed after the copy is caught by the
            // `removed` test.
            std::vector<std::shared_ptr<ListenerEntry>> targets;
            {
                std::lock_guard guard(listenerMutex);
                const ListenerKey key { notice.object, notice.address.selector, notice.address.scope,
                    notice.address.element };
                const auto [first, last] = listeners.equal_range(key);
                for (auto it = first; it != last; ++it)
                    targets.push_back(it->second.second);
            }
            for (const auto& entry : targets) {
                std::lock_guard calling(entry->calling);
                if (!entry->removed)
                    entry->listener(notice.object, std::span<const PropertyAddress>(&notice.address, 1));
            }
        }
    }

    // --- properties, under `mutex` ---

    // The provider serving a custom property of a listed device, if any.
    std::shared_ptr<CustomPropertyProvider> customProvider(AudioObjectID object, const PropertyAddress& address) const
    {
        // Custom properties live on the main element of the global scope only. The returned
        // shared_ptr keeps the provider alive for the call made after unlocking.
        const auto device = listedDevice(object);
        if (!device || address.scope != AudioScope::global || address.element != kAudioElementMain)
            return nullptr;
        return device->provider;
    }

    // The value of a standard property, or the status of its absence.
    ov_status standardValue(AudioObjectID object, const PropertyAddress& address, PropertyValue* value) const;
};

namespace {

// Keeps State and its device alive, but is itself only pointed to from device->streams. The holder
// of the unique_ptr decides its life, so the destructor has to take it off that list.
struct SimStream final : AudioStream {
    std::shared_ptr<SimulatedAudioSystem::State> state;
    std::shared_ptr<SimDevice> device;
    StreamRequest request;
    StreamFormat streamFormat;
    bool running = false; // guarded by state->mutex
    bool attached = true; // in device->streams; guarded by state->mutex
    // Set by endStreams() and not cleared again, so a lost stream cannot be restarted even when
    // its device comes back. Atomic so that status() needs no lock.
    std::atomic<ov_status> failure { kOVStatusNoError };
    // Frames delivered so far. It stands still during a stall or a stop, while the host time of
    // the next callback does not.
    double sampleTime = 0;
    std::vector<float> storage; // output: planar channels of one period
    std::vector<AudioChannelBuffer> buffers;

    ~SimStream() override
    {
        // Taking the lock waits out a period in progress, and after that no callback reaches this
        // stream. For the same reason a stream must not be destroyed from its own callback.
        std::lock_guard guard(state->mutex);
        running = false;
        detach();
    }

    // Needs state->mutex. Does nothing after endStreams(), which has already cleared the list and
    // the flag.
    void detach()
    {
        if (!attached)
            return;
        auto& list = device->streams;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        attached = false;
    }

    StreamFormat format() const override { return streamFormat; }

    ov_status start() override
    {
        std::unique_lock guard(state->mutex);
        // Comes before the device test, because the device may be listed again by now while this
        // stream is still lost.
        if (const ov_status status = failure.load(std::memory_order_acquire))
            return status;
        if (!device->listed)
            return kOVStatusBadDevice;
        if (running)
            return kOVStatusNoError;
        running = true;
        // The first stream to run sets the grid, with its first period due at once. A later one
        // joins the running grid and waits for the next period.
        if (!device->clockRunning) {
            device->clockRunning = true;
            device->origin = state->elapsed();
            device->periodIndex = 0;
            // Drift makes the device faster or slower than its stated rate: +100 ppm turns 48000
            // into 48004.8, and 512 frames then take 10.6656 ms instead of 10.6667 ms.
            const double actualRate = streamFormat.sampleRate * (1 + device->spec.clockDriftPpm * 1e-6);
            device->periodSeconds = double(device->spec.bufferFrames) / actualRate;
        }
        // The clock thread may be waiting without a limit or for a later time, and would otherwise
        // not notice the new due time.
        state->clockChanged.notify_all();
        return kOVStatusNoError;
    }

    ov_status stop() override
    {
        std::lock_guard guard(state->mutex);
        running = false;
        // Other running streams keep the clock going. Once it has stopped, the next start() sets a
        // new origin, while sampleTime carries on from where it was.
        if (!state->anyRunning(*device))
            device->clockRunning = false;
        return kOVStatusNoError;
    }

    bool isRunning() const override
    {
        std::lock_guard guard(state->mutex);
        return running;
    }

    ov_status status() const override { return failure.load(std::memory_order_acquire); }
};

} // namespace

bool SimulatedAudioSystem::State::anyRunning(const SimDevice& device) const
{
    for (const SimStream* stream : device.streams)
        if (stream->running)
            return true;
    return false;
}

// Ends the device's streams for good with `status`. Output streams get no last callback and learn
// of the loss from status().
void SimulatedAudioSystem::State::endStreams(SimDevice& device, ov_status status)
{
    // Input streams hear of the loss in one last callback whose render
    // fails, as a unit does when its device goes away mid-cycle.
    PeriodRenderer renderer;
    renderer.failure = status;
    const double now = elapsed();
    for (SimStream* stream : device.streams) {
        if (stream->running && stream->request.direction == StreamDirection::input) {
            const AudioTimeStamp time { hostOrigin + now, true, stream->sampleTime };
            stream->request.onInput(stream->request.context, time, device.spec.bufferFrames, renderer);
        }
        // The flags are cleared by hand because detach() would erase from the list this loop is
        // walking. The failure is stored after the last callback, and its release order pairs with
        // the acquire load in status().
        stream->running = false;
        stream->failure.store(status, std::memory_order_release);
        stream->attached = false;
    }
    device.streams.clear();
    device.clockRunning = false;
}

// Runs one period due at simulated time `due`. Outputs go first, so in loopback the inputs hear
// what was played in this same period. Timestamps carry the due time rather than the moment the
// thread got here, so they are free of its jitter.
void SimulatedAudioSystem::State::runPeriod(SimDevice& device, double due)
{
    // Leaving here keeps sample times and the signal generator where they were, so the input
    // resumes with the next unheard sample. A period due exactly at stallUntil runs.
    if (!device.spec.alive || due < device.stallUntil)
        return;
    const std::uint32_t frames = device.spec.bufferFrames;
    const AudioTimeStamp baseTime { hostOrigin + due, true, 0 };
    const std::uint32_t outputChannels = device.spec.outputChannels();
    const bool mixing = device.spec.loopback || device.recording;
    if (mixing)
        std::fill(device.mix.begin(), device.mix.end(), 0.0f);

    for (SimStream* stream : device.streams) {
        if (!stream->running || stream->request.direction != StreamDirection::output)
            continue;
        // Set again each period, so an entry the callback altered does not carry over. storage
        // still holds the previous period's samples, so a callback with nothing to play has to
        // write silence.
        for (std::uint32_t c = 0; c < outputChannels; ++c) {
            stream->buffers[c].data = stream->storage.data() + std::size_t(c) * frames;
            stream->buffers[c].byteSize = frames * sizeof(float);
        }
        AudioTimeStamp time = baseTime;
        time.sampleTime = stream->sampleTime;
        stream->request.onOutput(stream->request.context, time, frames, stream->buffers);
        stream->sampleTime += frames;
        // mix and storage share one planar layout and size, channels times frames, so a flat index
        // adds matching samples. The sum is not limited and may exceed 1.
        if (mixing)
            for (std::size_t i = 0; i < device.mix.size(); ++i)
                device.mix[i] += stream->storage[i];
    }
    if (device.recording && outputChannels > 0) {
        // Cannot wrap, as recorded starts empty and takes no more than the room left. With a limit
        // of 1000 and 512-frame periods it takes 512, then 488, then nothing.
        const std::size_t room = device.recordLimit - device.recorded.size();
        const std::size_t kept = std::min<std::size_t>(room, frames);
        // mix is planar, so its first `frames` values are the first output channel, the one that
        // is recorded.
        device.recorded.insert(device.recorded.end(), device.mix.begin(), device.mix.begin() + std::ptrdiff_t(kept));
    }

    const std::uint32_t inputChannels = device.spec.inputChannels();
    if (inputChannels == 0)
        return;
    if (device.spec.loopback) {
        // Output channel c feeds input channel c, and inputs beyond the outputs get the zero
        // channel: a stereo output looped to four inputs leaves the last two silent.
        for (std::uint32_t c = 0; c < inputChannels; ++c)
            device.inputSources[c]
                = c < outputChannels ? device.mix.data() + std::size_t(c) * frames : device.silence.data();
    } else {
        // The signal moves on even when just an output stream keeps the clock going. Its single
        // channel serves each input channel.
        device.generator->fill(device.signal.data(), frames);
        // Exactly 1 at the starting volume, where samples stay bit for bit as generated.
        if (device.inputGain != 1.0f)
            for (float& sample : device.signal)
                sample *= device.inputGain;
        for (std::uint32_t c = 0; c < inputChannels; ++c)
            device.inputSources[c] = device.signal.data();
    }
    PeriodRenderer renderer;
    renderer.sources = device.inputSources.data();
    renderer.channels = inputChannels;
    renderer.frames = frames;
    for (SimStream* stream : device.streams) {
        if (!stream->running || stream->request.direction != StreamDirection::input)
            continue;
        AudioTimeStamp time = baseTime;
        time.sampleTime = stream->sampleTime;
        stream->request.onInput(stream->request.context, time, frames, renderer);
        stream->sampleTime += frames;
    }
}

// Answers for the system object, then for streams, then for devices. A null `value` asks only
// whether the property exists. Callers depend on the kind of refusal: kOVStatusUnknownProperty
// sends them on to the custom provider, whereas kOVStatusBadObject ends the search.
ov_status SimulatedAudioSystem::State::standardValue(
    AudioObjectID object, const PropertyAddress& address, PropertyValue* value) const
{
    auto give = [value](PropertyValue v) {
        if (value)
            *value = std::move(v);
        return ov_status(kOVStatusNoError);
    };
    const std::uint32_t selector = address.selector;
    const std::uint32_t scope = address.scope;
    if (!fitsScope(scope))
        return kOVStatusUnknownProperty;

    if (object == kAudioSystemObjectID) {
        if (scope != AudioScope::global || address.element != kAudioElementMain)
            return kOVStatusUnknownProperty;
        if (selector == AudioSelector::devices) {
            AudioObjectList list;
            for (const auto& device : devices)
                if (device->listed)
                    list.ids.push_back(device->id);
            // A restored device has a new, higher id but its old place in devices, so the ids can
            // be out of order here.
            std::sort(list.ids.begin(), list.ids.end());
            return give(list);
        }
        if (selector == AudioSelector::defaultInputDevice || selector == AudioSelector::defaultOutputDevice) {
            const std::string& uid = selector == AudioSelector::defaultInputDevice ? defaultInput : defaultOutput;
            for (const auto& device : devices)
                if (device->listed && device->spec.uid == uid)
                    return give(device->id);
            // Having no default is a successful answer, not an error.
            return give(std::uint32_t(kAudioObjectUnknown));
        }
        return kOVStatusUnknownProperty;
    }

    // Streams of a removed device are no longer in the map, so they fall through to the device
    // lookup and give kOVStatusBadObject.
    if (const auto owner = streamOwners.find(object); owner != streamOwners.end()) {
        if (selector != AudioSelector::terminalType || address.element != kAudioElementMain)
            return kOVStatusUnknownProperty;
        const SimDevice& device = *owner->second;
        for (std::size_t i = 0; i < device.inputStreamIDs.size(); ++i)
            if (device.inputStreamIDs[i] == object)
                return give(device.spec.inputStreams[i].terminal);
        // In the map but not among the inputs, so this is an output stream, for which 0 is given.
        return give(std::uint32_t(0));
    }

    const auto device = listedDevice(object);
    if (!device)
        return kOVStatusBadObject;
    const SimulatedDeviceSpec& spec = device->spec;
    const bool input = scope == AudioScope::input;
    const bool output = scope == AudioScope::output;

    // Volume lives on one element of the input scope.
    if (selector == AudioSelector::volumeDecibels || selector == AudioSelector::volumeRangeDecibels) {
        // Tested ahead of the main-element rule below, since the volume may sit on another
        // element.
        if (!input || !spec.inputVolume || address.element != spec.inputVolume->element)
            return kOVStatusUnknownProperty;
        if (selector == AudioSelector::volumeDecibels)
            return give(device->volumeDecibels);
        return give(ValueRange { spec.inputVolume->minimum, spec.inputVolume->maximum });
    }
    if (address.element != kAudioElementMain)
        return kOVStatusUnknownProperty;

    if (selector == AudioSelector::streamConfiguration || selector == AudioSelector::streams
        || selector == AudioSelector::latency || selector == AudioSelector::safetyOffset
        || selector == AudioSelector::dataSource) {
        // These values differ by direction, so the global scope has no answer for them.
        if (!input && !output)
            return kOVStatusUnknownProperty;
        if (selector == AudioSelector::streamConfiguration) {
            StreamConfiguration configuration;
            for (const SimulatedStream& stream : input ? spec.inputStreams : spec.outputStreams)
                configuration.bufferChannels.push_back(stream.channels);
            return give(configuration);
        }
        if (selector == AudioSelector::streams)
            return give(AudioObjectList { input ? device->inputStreamIDs : device->outputStreamIDs });
        if (selector == AudioSelector::latency)
            return give(input ? spec.inputLatency : spec.outputLatency);
        if (selector == AudioSelector::safetyOffset)
            return give(input ? spec.inputSafetyOffset : spec.outputSafetyOffset);
        const auto& source = input ? spec.inputDataSource : spec.outputDataSource;
        if (!source)
            return kOVStatusUnknownProperty;
        return give(*source);
    }

    if (scope != AudioScope::global)
        return kOVStatusUnknownProperty;
    if (selector == AudioSelector::deviceUID)
        return give(spec.uid);
    if (selector == AudioSelector::name)
        return give(spec.name);
    // An empty string counts as absent: no later test matches, and the final return reports an
    // unknown property.
    if (selector == AudioSelector::modelUID && !spec.modelUID.empty())
        return give(spec.modelUID);
    if (selector == AudioSelector::manufacturer && !spec.manufacturer.empty())
        return give(spec.manufacturer);
    if (selector == AudioSelector::nominalSampleRate)
        return give(spec.rate);
    if (selector == AudioSelector::transportType)
        return give(spec.transport);
    if (selector == AudioSelector::deviceIsAlive)
        return give(std::uint32_t(spec.alive ? 1 : 0));
    if (selector == AudioSelector::bufferFrameSize)
        return give(spec.bufferFrames);
    return kOVStatusUnknownProperty;
}

// --- SimulatedAudioSystem -----------------------------------------------

SimulatedAudioSystem::SimulatedAudioSystem(SimulatedFixture fixture)
    : SimulatedAudioSystem(std::move(fixture), Options {})
{
}

SimulatedAudioSystem::SimulatedAudioSystem(SimulatedFixture fixture, Options options)
    : state_(std::make_shared<State>())
{
    State& state = *state_;
    state.options = options;
    // The negation catches NaN as well. elapsed() multiplies by the speed and clockLoop() divides
    // by it, so it has to be positive and finite.
    if (!(state.options.speed > 0) || !std::isfinite(state.options.speed))
        state.options.speed = 1.0;
    state.realOrigin = uptimeSeconds();
    state.hostOrigin = state.realOrigin;
    state.defaultInput = fixture.defaultInput;
    state.defaultOutput = fixture.defaultOutput;
    state.events = std::move(fixture.events);
    // Stable, so events with the same time are applied in fixture order.
    std::stable_sort(state.events.begin(), state.events.end(),
        [](const SimulatedEvent& a, const SimulatedEvent& b) { return a.at < b.at; });
    {
        std::lock_guard guard(state.mutex);
        // Can throw for a repeated uid or an unreadable recording. No thread has been started yet,
        // so there is none to stop.
        for (SimulatedDeviceSpec& spec : fixture.devices)
            state.list(state.makeDevice(std::move(spec)));
        state.pendingNotices.clear(); // nobody listens yet
    }
    if (state.options.clock == ClockMode::realTime) {
        // The queue comes first because the clock thread posts to it. That thread can use a plain
        // reference to State, since the destructor joins it before state_ is released.
        state.notifyQueue = std::make_unique<SerialQueue>("ov.sim.notify");
        state.clockThread = std::thread([&state] { state.clockLoop(); });
    }
}

// Open streams may keep State alive beyond this, so the threads and providers are ended here and
// not left to State's own destruction.
SimulatedAudioSystem::~SimulatedAudioSystem()
{
    std::vector<std::shared_ptr<CustomPropertyProvider>> providers;
    {
        std::lock_guard guard(state_->mutex);
        state_->stopping = true;
        for (const auto& device : state_->devices)
            if (device->provider)
                providers.push_back(std::exchange(device->provider, nullptr));
    }
    state_->clockChanged.notify_all();
    if (state_->clockThread.joinable())
        state_->clockThread.join();
    // Follows the join, as the clock thread can post to the queue until it ends.
    state_->notifyQueue.reset();
    for (const auto& provider : providers)
        provider->detached();
}

// Standard properties are tried first, here and in the three calls below, so a provider cannot
// replace one.
bool SimulatedAudioSystem::hasProperty(AudioObjectID object, const PropertyAddress& address)
{
    std::shared_ptr<CustomPropertyProvider> provider;
    {
        std::lock_guard guard(state_->mutex);
        if (state_->standardValue(object, address, nullptr) == kOVStatusNoError)
            return true;
        provider = state_->customProvider(object, address);
    }
    // Asked outside the lock, so the provider is free to report a change, which takes it.
    return provider && provider->hasProperty(address.selector);
}

ov_status SimulatedAudioSystem::getProperty(
    AudioObjectID object, const PropertyAddress& address, std::span<const std::uint8_t> qualifier, PropertyValue& value)
{
    std::shared_ptr<CustomPropertyProvider> provider;
    {
        std::lock_guard guard(state_->mutex);
        const ov_status status = state_->standardValue(object, address, &value);
        // Success and unknown objects end here. The qualifier matters to custom properties alone.
        if (status != kOVStatusUnknownProperty)
            return status;
        provider = state_->customProvider(object, address);
        if (!provider)
            return status;
    }
    if (!provider->hasProperty(address.selector))
        return kOVStatusUnknownProperty;
    std::vector<std::uint8_t> bytes;
    const ov_status status = provider->read(address.selector, qualifier, bytes);
    // On a failed read `value` is left as it was.
    if (status == kOVStatusNoError)
        value = PropertyData { std::move(bytes) };
    return status;
}

ov_status SimulatedAudioSystem::isPropertySettable(AudioObjectID object, const PropertyAddress& address, bool& settable)
{
    std::shared_ptr<CustomPropertyProvider> provider;
    {
        std::lock_guard guard(state_->mutex);
        const ov_status status = state_->standardValue(object, address, nullptr);
        if (status == kOVStatusNoError) {
            const auto device = state_->listedDevice(object);
            // Standard properties are read-only except for the two below. inputVolume needs no
            // test, as standardValue() has just found the volume on it.
            settable = false;
            if (device && address.selector == AudioSelector::volumeDecibels)
                settable = device->spec.inputVolume->writable;
            if (device && address.selector == AudioSelector::nominalSampleRate)
                settable = true;
            return kOVStatusNoError;
        }
        provider = status == kOVStatusUnknownProperty ? state_->customProvider(object, address) : nullptr;
        if (!provider)
            return status;
    }
    if (!provider->hasProperty(address.selector))
        return kOVStatusUnknownProperty;
    settable = provider->isSettable(address.selector);
    return kOVStatusNoError;
}

ov_status SimulatedAudioSystem::setProperty(
    AudioObjectID object, const PropertyAddress& address, const PropertyValue& value)
{
    std::shared_ptr<CustomPropertyProvider> provider;
    {
        std::unique_lock guard(state_->mutex);
        const ov_status status = state_->standardValue(object, address, nullptr);
        const auto device = state_->listedDevice(object);
        if (status == kOVStatusNoError) {
            // device is not null in this branch or the next one, as standardValue() answers these
            // two selectors for listed devices only.
            if (address.selector == AudioSelector::volumeDecibels) {
                const float* decibels = std::get_if<float>(&value);
                // The value must hold the very type getProperty() gives, float for the volume and
                // double for the rate; nothing is converted.
                if (!decibels)
                    return kOVStatusBadPropertySize;
                const SimulatedInputVolume& volume = *device->spec.inputVolume;
                if (!volume.writable)
                    return kOVStatusIllegalOperation;
                if (!std::isfinite(*decibels))
                    return kOVStatusParamErr;
                // Like a HAL control, the value is clamped to the range.
                const float clamped = std::clamp(*decibels, float(volume.minimum), float(volume.maximum));
                // Setting the same value again, or one clamped to the current setting, succeeds
                // without a notice.
                if (clamped != device->volumeDecibels) {
                    device->volumeDecibels = clamped;
                    // Decibels to a linear factor over the starting volume, where the signal plays
                    // unscaled: going from a starting -12 to -6 gives 10^(6/20), about 2.0.
                    device->inputGain = float(std::pow(10.0, (double(clamped) - double(volume.decibels)) / 20.0));
                    state_->notice(object, AudioSelector::volumeDecibels, AudioScope::input, volume.element);
                }
                state_->flushNotices(guard);
                return kOVStatusNoError;
            }
            if (address.selector == AudioSelector::nominalSampleRate) {
                const double* rate = std::get_if<double>(&value);
                if (!rate)
                    return kOVStatusBadPropertySize;
                if (!(*rate > 0) || !std::isfinite(*rate))
                    return kOVStatusUnsupportedFormat;
                state_->setRate(*device, *rate);
                state_->flushNotices(guard);
                return kOVStatusNoError;
            }
            return kOVStatusIllegalOperation;
        }
        provider = status == kOVStatusUnknownProperty ? state_->customProvider(object, address) : nullptr;
        if (!provider)
            return status;
    }
    if (!provider->hasProperty(address.selector))
        return kOVStatusUnknownProperty;
    const PropertyData* data = std::get_if<PropertyData>(&value);
    if (!data)
        return kOVStatusBadPropertySize;
    return provider->write(address.selector, data->bytes);
}

// The object has to exist now, but whether it has the property is not checked. A listener is tied
// to the id, so one on a removed device stays registered and hears nothing when the device returns
// under a new id.
ov_status SimulatedAudioSystem::addPropertyListener(
    AudioObjectID object, const PropertyAddress& address, PropertyListener listener, PropertyListenerID& id)
{
    if (!listener)
        return kOVStatusParamErr;
    {
        std::lock_guard guard(state_->mutex);
        if (object != kAudioSystemObjectID && !state_->listedDevice(object) && !state_->streamOwners.contains(object))
            return kOVStatusBadObject;
    }
    auto entry = std::make_shared<ListenerEntry>();
    entry->listener = std::move(listener);
    std::lock_guard guard(state_->listenerMutex);
    id = state_->nextListenerID++;
    state_->listeners.emplace(
        ListenerKey { object, address.selector, address.scope, address.element }, std::make_pair(id, std::move(entry)));
    return kOVStatusNoError;
}

// Object, address and id must match the registration, or the result is kOVStatusParamErr. Because
// this can wait for a running listener, the caller must not hold a lock which that listener needs.
ov_status SimulatedAudioSystem::removePropertyListener(
    AudioObjectID object, const PropertyAddress& address, PropertyListenerID id)
{
    std::shared_ptr<ListenerEntry> entry;
    {
        std::lock_guard guard(state_->listenerMutex);
        const auto [first, last]
            = state_->listeners.equal_range(ListenerKey { object, address.selector, address.scope, address.element });
        for (auto it = first; it != last; ++it) {
            if (it->second.first == id) {
                entry = it->second.second;
                state_->listeners.erase(it);
                break;
            }
        }
    }
    if (!entry)
        return kOVStatusParamErr;
    // Waits for a call in progress on another thread; from inside the
    // listener itself the recursive lock lets the call finish.
    std::lock_guard calling(entry->calling);
    // Tells a deliver() that copied the entry before it was erased to pass it over.
    entry->removed = true;
    return kOVStatusNoError;
}

// Opens a stopped stream in the device's current format; no callback comes before start().
// `status` is set on each path, and a null result goes with an error.
std::unique_ptr<AudioStream> SimulatedAudioSystem::openStream(const StreamRequest& request, ov_status& status)
{
    const bool input = request.direction == StreamDirection::input;
    if ((input && !request.onInput) || (!input && !request.onOutput)) {
        status = kOVStatusParamErr;
        return nullptr;
    }
    std::lock_guard guard(state_->mutex);
    const auto device = state_->listedDevice(request.device);
    if (!device || !device->spec.alive) {
        status = kOVStatusBadDevice;
        return nullptr;
    }
    const std::uint32_t channels = input ? device->spec.inputChannels() : device->spec.outputChannels();
    if (channels == 0) {
        status = kOVStatusUnsupportedOperation;
        return nullptr;
    }
    auto stream = std::make_unique<SimStream>();
    stream->state = state_;
    stream->device = device;
    stream->request = request;
    stream->streamFormat = StreamFormat { device->spec.rate, channels };
    // Allocated now so that a period needs no allocation. Input streams have none, as their
    // callbacks bring their own buffers to render().
    if (!input) {
        stream->storage.assign(std::size_t(channels) * device->spec.bufferFrames, 0.0f);
        stream->buffers.assign(channels, AudioChannelBuffer {});
    }
    device->streams.push_back(stream.get());
    status = kOVStatusNoError;
    return stream;
}

double SimulatedAudioSystem::hostSeconds() const
{
    // On the same base as the callbacks' timestamps, so the two can be compared. At a speed other
    // than 1 it moves away from the real host clock.
    return state_->hostOrigin + state_->elapsed();
}

// Runs what falls due in the next `seconds` on the calling thread, callbacks and listeners
// included. Negative and NaN values do nothing. 0 is allowed and runs what is due right now, such
// as the first period of a stream just started.
void SimulatedAudioSystem::advance(double seconds)
{
    if (state_->options.clock != ClockMode::manual || !(seconds >= 0))
        return;
    std::unique_lock guard(state_->mutex);
    const double until = state_->manualElapsed.load(std::memory_order_relaxed) + seconds;
    state_->runDue(until);
    // Moved on after the run, so elapsedSeconds() asked during a callback still gives the time
    // before the advance. Listeners are flushed afterwards and see the new time.
    state_->manualElapsed.store(until, std::memory_order_release);
    state_->flushNotices(guard);
}

double SimulatedAudioSystem::elapsedSeconds() const
{
    return state_->elapsed();
}

AudioObjectID SimulatedAudioSystem::addDevice(
    SimulatedDeviceSpec spec, std::shared_ptr<CustomPropertyProvider> provider)
{
    // Built before locking, as decoding a recording can take a while.
    auto device = state_->makeDevice(std::move(spec));
    // Set before listing, so a listener told of the new device already finds its custom
    // properties. attachProvider() below then meets the same provider and does not call detached()
    // on it.
    device->provider = provider;
    AudioObjectID id;
    {
        std::unique_lock guard(state_->mutex);
        state_->list(device);
        id = device->id;
        state_->flushNotices(guard);
    }
    if (provider)
        attachProvider(device->spec.uid, provider);
    return id;
}

// Works for a removed device too, and a null provider just takes the old one away. detached() and
// attached() run outside the lock, so they may call back into the system.
bool SimulatedAudioSystem::attachProvider(std::string_view uid, std::shared_ptr<CustomPropertyProvider> provider)
{
    std::shared_ptr<CustomPropertyProvider> previous;
    {
        std::lock_guard guard(state_->mutex);
        const auto device = state_->deviceWithUID(uid);
        if (!device)
            return false;
        previous = std::exchange(device->provider, provider);
    }
    if (previous && previous != provider)
        previous->detached();
    if (provider) {
        // State holds the provider and the provider may keep this function, so a shared_ptr here
        // could tie them in a cycle.
        std::weak_ptr<State> weak = state_;
        // Copied because the view may not outlive the call. The uid, unlike the id, lets notices
        // follow the device through removal and restore.
        const std::string deviceUID(uid);
        provider->attached([weak, deviceUID](std::uint32_t selector) {
            const auto state = weak.lock();
            if (!state)
                return;
            std::unique_lock guard(state->mutex);
            const auto device = state->deviceWithUID(deviceUID);
            if (!device || !device->listed)
                return;
            state->notice(device->id, selector);
            state->flushNotices(guard);
        });
    }
    return true;
}

std::optional<AudioObjectID> SimulatedAudioSystem::deviceID(std::string_view uid) const
{
    std::lock_guard guard(state_->mutex);
    const auto device = state_->deviceWithUID(uid);
    if (!device || !device->listed)
        return std::nullopt;
    return device->id;
}

bool SimulatedAudioSystem::removeDevice(std::string_view uid)
{
    std::unique_lock guard(state_->mutex);
    const auto device = state_->deviceWithUID(uid);
    if (!device || !device->listed)
        return false;
    // Running input streams get their failing last callback on this thread, before the call
    // returns.
    state_->unlist(*device);
    state_->flushNotices(guard);
    return true;
}

std::optional<AudioObjectID> SimulatedAudioSystem::restoreDevice(std::string_view uid)
{
    std::unique_lock guard(state_->mutex);
    const auto device = state_->deviceWithUID(uid);
    if (!device)
        return std::nullopt;
    const auto id = state_->relist(device);
    state_->flushNotices(guard);
    return id;
}

bool SimulatedAudioSystem::setNominalRate(std::string_view uid, double rate)
{
    if (!(rate > 0) || !std::isfinite(rate))
        return false;
    std::unique_lock guard(state_->mutex);
    const auto device = state_->deviceWithUID(uid);
    if (!device || !device->listed)
        return false;
    state_->setRate(*device, rate);
    state_->flushNotices(guard);
    return true;
}

// A dead device stays listed and its streams stay running, but their periods are skipped and
// openStream() refuses it. Made alive again, the same streams carry on, unlike after
// removeDevice().
bool SimulatedAudioSystem::setAlive(std::string_view uid, bool alive)
{
    std::unique_lock guard(state_->mutex);
    const auto device = state_->deviceWithUID(uid);
    if (!device || !device->listed)
        return false;
    if (device->spec.alive != alive) {
        device->spec.alive = alive;
        state_->notice(device->id, AudioSelector::deviceIsAlive);
    }
    state_->flushNotices(guard);
    return true;
}

bool SimulatedAudioSystem::stall(std::string_view uid, double seconds)
{
    std::lock_guard guard(state_->mutex);
    const auto device = state_->deviceWithUID(uid);
    if (!device || !device->listed || !(seconds >= 0))
        return false;
    // Replaces an earlier stall instead of adding to it, so 0 ends one at once. Periods are still
    // counted meanwhile and resume on the old grid.
    device->stallUntil = state_->elapsed() + seconds;
    return true;
}

bool SimulatedAudioSystem::setSignal(std::string_view uid, const SimulatedSignal& signal)
{
    double rate = 0;
    {
        std::lock_guard guard(state_->mutex);
        const auto device = state_->deviceWithUID(uid);
        if (!device)
            return false;
        rate = device->spec.rate;
    }
    // Decoding a file happens outside the lock, so periods keep running.
    auto generator = std::make_unique<SignalGenerator>(signal, rate);
    // The device is looked up again because the lock was given up in between. A FixtureError from
    // the decoding leaves before this point, so the old signal goes on.
    std::lock_guard guard(state_->mutex);
    const auto device = state_->deviceWithUID(uid);
    if (!device)
        return false;
    device->spec.signal = signal;
    // The new signal starts from its beginning, with the volume set so far still applied.
    device->generator = std::move(generator);
    return true;
}

bool SimulatedAudioSystem::setDefaultInput(std::string_view uid)
{
    std::unique_lock guard(state_->mutex);
    const auto device = state_->deviceWithUID(uid);
    if (!device || !device->listed || device->spec.inputChannels() == 0)
        return false;
    if (state_->defaultInput != uid) {
        state_->defaultInput = std::string(uid);
        state_->notice(kAudioSystemObjectID, AudioSelector::defaultInputDevice);
    }
    state_->flushNotices(guard);
    return true;
}

// Starts a new recording and drops an earlier one. A removed device is accepted too, and is
// recorded once it is restored and played to.
bool SimulatedAudioSystem::recordOutput(std::string_view uid, std::size_t maxFrames)
{
    std::lock_guard guard(state_->mutex);
    const auto device = state_->deviceWithUID(uid);
    if (!device || device->spec.outputChannels() == 0)
        return false;
    device->recorded.clear();
    // Keeps runPeriod() from allocating as it appends, at the price of taking the memory at once:
    // 48000 frames need 192000 bytes.
    device->recorded.reserve(maxFrames);
    device->recordLimit = maxFrames;
    device->recording = true;
    return true;
}

// Gives a copy while recording goes on. An unknown uid and a device with nothing recorded both
// give an empty vector.
std::vector<float> SimulatedAudioSystem::recordedOutput(std::string_view uid) const
{
    std::lock_guard guard(state_->mutex);
    const auto device = state_->deviceWithUID(uid);
    return device ? device->recorded : std::vector<float> {};
}

} // namespace ov
