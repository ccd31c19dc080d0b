// The process's standard pieces for what the creator of the service leaves
// out: the installed audio system's devices, default input, listeners and
// input volume, the sound server's permission, keyboard observation over
// the evdev devices and the desktop session's idle time.

#include "AudioService.h"

#include "AudioDevices.h"
#include "CurrentAudioSystem.h"
#include "EvdevKeyboardSource.h"
#include "HoldShortcutObserver.h"
#include "InputGainHardware.h"
#include "SessionIdleTime.h"

#include <utility>

namespace ov {

void AudioService::applyPlatformDefaults(Parameters& parameters)
{
    if (!permission_) {
        permission_ = std::make_shared<SoundServerMicrophonePermission>();
    }
    if (!enumerate_) {
        enumerate_ = [] { return AudioDevices::list(); };
    }
    if (!defaultInputDevice_) {
        defaultInputDevice_ = []() -> std::optional<AudioObjectID> {
            const auto system = currentAudioSystem();
            std::uint32_t id = kAudioObjectUnknown;
            if (!system ||
                system->readUInt32(kAudioSystemObjectID, {AudioSelector::defaultInputDevice}, id) != kOVStatusNoError) {
                return std::nullopt;
            }
            return id;
        };
    }
    if (!inspectGain_) {
        inspectGain_ = [](const AudioDevice& device) { return InputGainHardware::inspect(device); };
    }
    if (!reduceGain_) {
        reduceGain_ = [](const AudioDevice& device, const InputGainCapability& expected, float targetDB) {
            return InputGainHardware::reduce(device, expected, targetDB);
        };
    }
    if (!parameters.makeDeviceEvents) {
        parameters.makeDeviceEvents = [queue = mainQueue_](AudioDeviceEvents::Changed changed) {
            const auto system = currentAudioSystem();
            return system ? AudioDeviceEvents::watchingDeviceList(system, *queue, std::move(changed))
                          : std::unique_ptr<AudioDeviceEvents>();
        };
    }
    if (!parameters.idleSeconds) {
        // Made on first use: the energy rules ask only while the away rule
        // could act, and the session buses need the application object.
        parameters.idleSeconds = [idle = std::shared_ptr<SessionIdleTime>()]() mutable {
            if (!idle) {
                idle = std::make_shared<SessionIdleTime>();
            }
            return idle->seconds();
        };
    }
    if (!makeShortcutObserver_) {
        // The keyboards are opened only when an observer is first needed.
        makeShortcutObserver_ = [queue = mainQueue_, source = std::shared_ptr<KeyboardEventSource>()]() mutable {
            if (!source) {
                source = std::make_shared<EvdevKeyboardSource>(*queue);
            }
            return std::unique_ptr<HoldShortcutObserving>(std::make_unique<HoldShortcutObserver>(source));
        };
    }
}

} // namespace ov
