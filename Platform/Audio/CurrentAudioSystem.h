#pragma once
// The process's audio system. The HAL the ov_* layer stands in for is
// process-wide, and the plain-function bridge has no argument to carry a
// system, so the program installs one at start-up (the sound-server backend,
// or the simulated one when there is none) and every later caller shares it.
// Tests install a SimulatedAudioSystem of their own.

#include "AudioSystem.h"

#include <memory>

namespace ov {

// The installed system, or null before anything was installed. Any thread.
std::shared_ptr<AudioSystem> currentAudioSystem();

// Replaces the installed system for every later call; objects already made
// from the old one keep it alive. Any thread; normally once, at start-up.
void setCurrentAudioSystem(std::shared_ptr<AudioSystem> system);

} // namespace ov
