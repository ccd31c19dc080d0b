// Program entry of Orvane.

#include "AppIdentity.h"
#include "AudioDevices.h"
#include "AudioSystemChoice.h"
#include "CommandLine.h"
#include "CurrentAudioSystem.h"
#include "LineWriter.h"
#include "SimulatedFixture.h"

#include <string>

namespace {

// The audio system of the command-line modes (see chooseAudioSystem). The
// choice goes to standard error as one line, so that standard output
// carries only the mode's own lines. Returns false (after one "ERROR " line
// on standard error) when the fixture cannot be used.
bool installAudioSystem(const ov::CommandLine& commandLine)
{
    try {
        ov::setCurrentAudioSystem(ov::chooseAudioSystem(commandLine, ov::writeStderrLine).system);
        return true;
    } catch (const ov::FixtureError& error) {
        ov::writeStderrLine(std::string("ERROR ") + error.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const ov::CommandLine commandLine(argc, argv);
    if (commandLine.has("--list-devices")) {
        if (!installAudioSystem(commandLine))
            return 1;
        ov::AudioDevices::report();
        ov::setCurrentAudioSystem(nullptr);
        return 0;
    }
    const auto& identity = ov::AppIdentity::main();
    ov::writeStdoutLine("Orvane " + identity.shortVersion().value_or("0.1.0") + " (build "
        + identity.bundleVersion().value_or("test") + ")");
    return 0;
}
