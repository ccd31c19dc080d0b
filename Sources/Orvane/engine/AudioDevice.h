#pragma once
// A value snapshot of one audio device, made by AudioDevices::list, and the
// predicates that classify it as a microphone or a route for the processed
// voice.

#include <cstdint>
#include <ostream>
#include <string>

namespace ov {

struct AudioDevice {
    std::uint32_t id = 0; // the device's object id
    std::string uid; // "" when unreadable
    std::string name; // "" when unreadable
    int inputs = 0; // channels of the input stream configuration
    int outputs = 0; // channels of the output stream configuration
    double rate = 0; // nominal sample rate, Hz
    std::uint32_t transport = 0; // four-character transport code
    bool alive = false;
    std::uint32_t bufferFrames = 0;
    std::uint32_t inputLatency = 0; // latency plus safety offset, frames
    std::uint32_t outputLatency = 0;
    std::uint32_t outputSource = 0; // current output data source code
    bool ownedInput = false; // the private virtual microphone
    std::uint32_t inputTerminalType = 0; // shared by all input streams, else 0
    std::string modelUID;
    std::string manufacturer;

    // Field by field. A nominal rate that could not be read as a number
    // (NaN) equals another NaN, so that a device always equals its own
    // snapshot: the service compares the route it opened with the current
    // selection and the listed devices with the previous list, and a NaN
    // that never compared equal would reopen the route on every refresh.
    friend bool operator==(const AudioDevice& a, const AudioDevice& b);

    // The uid of the private virtual microphone.
    static constexpr const char* ownedInputUID = "com.orvane.microphone.input.v1";

    bool isRodeMicrophone() const;
    bool isEarPodsMicrophone() const;
    bool isBuiltInMicrophone() const;
    bool isPhysicalMicrophone() const;
    bool isUsableMicrophone() const;
    // Can receive the processed voice: the private microphone in its exact
    // form, or a live virtual duplex device such as a loopback driver.
    bool canRoute() const;
    // The private microphone, live and in its exact form (2 inputs, no
    // outputs, 48 kHz, virtual transport).
    bool isExactOwnedInput() const;
};

// For readable test failures.
void PrintTo(const AudioDevice& device, std::ostream* out);

} // namespace ov
