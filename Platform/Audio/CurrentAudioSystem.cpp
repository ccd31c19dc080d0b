/*
 * Keeps the process-wide audio system in one atomic shared pointer, so readers and a replacing
 * writer need no lock.
 */
#include "CurrentAudioSystem.h"

#include <atomic>

namespace ov {

namespace {

std::atomic<std::shared_ptr<AudioSystem>>& installedSystem()
{
    // Built on first use, so it is ready even during static initialization.
    static std::atomic<std::shared_ptr<AudioSystem>> system;
    return system;
}

} // namespace

std::shared_ptr<AudioSystem> currentAudioSystem()
{
    return installedSystem().load(std::memory_order_acquire);
}

void setCurrentAudioSystem(std::shared_ptr<AudioSystem> system)
{
    installedSystem().store(std::move(system), std::memory_order_release);
}

} // namespace ov
