/*
 * Registers property listeners with the audio system and forwards their notifications to one
 * callback on the main thread. The factory adds the device-list watch, and update later swaps the
 * per-device watches when the set of relevant ids changes. Both go through add, which keeps each
 * successful registration in watches_ so that it can be removed again. Listeners hold only a weak
 * reference to the shared core, so a notification still queued when the object dies ends without a
 * call.
 */
#include "AudioDeviceEvents.h"

#include "MainQueue.h"

#include <array>
#include <cassert>

namespace ov {

namespace {

struct DeviceProperty {
    std::uint32_t selector;
    std::uint32_t scope;
};

// What the owner re-reads about a device that matters, in registration order.
constexpr std::array<DeviceProperty, 8> kDeviceProperties { {
    { AudioSelector::deviceIsAlive, AudioScope::global },
    { AudioSelector::nominalSampleRate, AudioScope::global },
    { AudioSelector::bufferFrameSize, AudioScope::global },
    { AudioSelector::streamConfiguration, AudioScope::input },
    { AudioSelector::streamConfiguration, AudioScope::output },
    { AudioSelector::dataSource, AudioScope::output },
    { AudioSelector::dataSource, AudioScope::input },
    { AudioSelector::streams, AudioScope::input },
} };

} // namespace

// The constructing thread is stored as the main thread, and each delivery is asserted against it,
// so construct this object there.
AudioDeviceEvents::AudioDeviceEvents(std::shared_ptr<AudioSystem> system, MainQueue& mainQueue, Changed changed)
    : core_(std::make_shared<Core>(Core { std::move(changed), std::this_thread::get_id() }))
    , system_(std::move(system))
    , mainQueue_(mainQueue)
{
}

AudioDeviceEvents::~AudioDeviceEvents()
{
    for (const Watch& watch : watches_)
        remove(watch);
    core_->changed = nullptr;
}

std::unique_ptr<AudioDeviceEvents> AudioDeviceEvents::watchingDeviceList(
    std::shared_ptr<AudioSystem> system, MainQueue& mainQueue, Changed changed)
{
    auto events = std::make_unique<AudioDeviceEvents>(std::move(system), mainQueue, std::move(changed));
    events->add(kAudioSystemObjectID, AudioSelector::devices, AudioScope::global);
    return events;
}

void AudioDeviceEvents::add(AudioObjectID id, std::uint32_t selector, std::uint32_t scope)
{
    if (!system_)
        return;
    const PropertyAddress address { selector, scope, kAudioElementMain };
    if (!system_->hasProperty(id, address))
        return;
    std::weak_ptr<Core> weak = core_;
    MainQueue* queue = &mainQueue_;
    // The system calls this on its notification thread: hop to the main
    // thread, and find nothing there once this object is gone.
    PropertyListener listener = [weak, queue](AudioObjectID object, std::span<const PropertyAddress>) {
        queue->async([weak, object] {
            const std::shared_ptr<Core> core = weak.lock();
            if (!core || !core->changed)
                return;
            assert(std::this_thread::get_id() == core->mainThread);
            core->changed(object);
        });
    };
    PropertyListenerID registration = 0;
    // A failed registration leaves no watch behind, so nothing later tries to remove a listener
    // that was never added.
    if (system_->addPropertyListener(id, address, std::move(listener), registration) != kOVStatusNoError)
        return;
    watches_.push_back(Watch { id, address, registration });
}

void AudioDeviceEvents::update(const std::vector<AudioDevice>& devices, const std::set<std::string>& relevantUIDs)
{
    std::set<AudioObjectID> relevant;
    for (const AudioDevice& device : devices)
        if (relevantUIDs.contains(device.uid))
            relevant.insert(device.id);
    // Ids are compared, not uids: a device that returns under a new id changes the set and gets
    // fresh listeners, while an equal set leaves the registrations untouched.
    if (relevant == deviceIDs_)
        return;
    // Walks backwards, so the newest listeners go first. The base of the next reverse iterator is
    // the element itself, and wrapping what erase returns lands on the element before it: with
    // watches S, A, B, erasing B continues at A, and S, on the system object, is kept.
    for (auto it = watches_.rbegin(); it != watches_.rend();) {
        if (it->id != kAudioSystemObjectID) {
            remove(*it);
            it = std::make_reverse_iterator(watches_.erase(std::next(it).base()));
        } else {
            ++it;
        }
    }
    deviceIDs_ = std::move(relevant);
    for (AudioObjectID id : deviceIDs_)
        for (const DeviceProperty& property : kDeviceProperties)
            add(id, property.selector, property.scope);
}

void AudioDeviceEvents::remove(const Watch& watch)
{
    // Needs no null test: a watch exists only if add registered it through system_.
    system_->removePropertyListener(watch.id, watch.address, watch.listener);
}

} // namespace ov
