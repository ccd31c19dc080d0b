#pragma once
// Turns audio-system property changes into one plain callback on the main
// thread naming the object whose property changed. The owner registers the
// system object's device-list listener once, then after each device
// refresh says which devices matter; exactly those get per-device
// listeners. Main thread only.

#include "AudioDevice.h"
#include "AudioSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ov {

class MainQueue;

class AudioDeviceEvents final {
public:
    using Changed = std::function<void(AudioObjectID object)>;

    struct Watch {
        AudioObjectID id = 0;
        PropertyAddress address;
        PropertyListenerID listener = 0; // the registration, to remove it by
        friend bool operator==(const Watch&, const Watch&) = default;
    };

    // `mainQueue` must outlive this object.
    AudioDeviceEvents(std::shared_ptr<AudioSystem> system, MainQueue& mainQueue, Changed changed);
    // Removes every listener it registered.
    ~AudioDeviceEvents();

    AudioDeviceEvents(const AudioDeviceEvents&) = delete;
    AudioDeviceEvents& operator=(const AudioDeviceEvents&) = delete;

    // Made with the system object's device-list listener already added.
    static std::unique_ptr<AudioDeviceEvents> watchingDeviceList(
        std::shared_ptr<AudioSystem> system, MainQueue& mainQueue, Changed changed);

    // Listens to (selector, scope, main element) of the object, when it has
    // that property; a failing registration is ignored.
    void add(AudioObjectID id, std::uint32_t selector, std::uint32_t scope);
    // Re-targets the per-device listeners at the devices whose uid is in
    // `relevantUIDs`; the system object's watch stays.
    void update(const std::vector<AudioDevice>& devices, const std::set<std::string>& relevantUIDs);

    const std::vector<Watch>& watches() const { return watches_; }
    const std::set<AudioObjectID>& deviceIDs() const { return deviceIDs_; }

private:
    // What a listener may still reach after this object is gone: nothing,
    // once `changed` is cleared by the destructor.
    struct Core {
        Changed changed;
        std::thread::id mainThread;
    };

    void remove(const Watch& watch);

    std::vector<Watch> watches_;
    std::set<AudioObjectID> deviceIDs_;
    std::shared_ptr<Core> core_;
    std::shared_ptr<AudioSystem> system_;
    MainQueue& mainQueue_;
};

} // namespace ov
