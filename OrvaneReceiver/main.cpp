// Program entry of OrvaneReceiver, the delivery-check helper.

#include "AppIdentity.h"
#include "AudioSystemChoice.h"
#include "CommandLine.h"
#include "CurrentAudioSystem.h"
#include "LineWriter.h"
#include "MicrophonePermission.h"
#include "ReceiverRun.h"
#include "SimulatedFixture.h"
#include "VerificationError.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    // A reader of our output that went away must not end the run before
    // its result: writes then fail and the line is lost.
    std::signal(SIGPIPE, SIG_IGN);

    ov::ReceiverEnvironment environment;
    environment.arguments = ov::CommandLine(argc, argv).arguments();
    environment.permission = std::make_shared<ov::SoundServerMicrophonePermission>();
    environment.referenceInput = STDIN_FILENO;
    environment.writeLine = ov::writeStdoutLine;
    environment.bundleIdentifier = ov::AppIdentity::main().bundleIdentifier().value_or("unknown");
    environment.prepareAudio = [&environment] {
        // The choice is not printed: standard output carries the protocol
        // only, and standard error stays empty.
        try {
            ov::setCurrentAudioSystem(ov::chooseAudioSystem(ov::CommandLine(environment.arguments), nullptr).system);
        } catch (const ov::FixtureError& error) {
            throw ov::VerificationError(error.what());
        }
    };
    environment.deadlinePassed = [] { _exit(1); };

    const int status = ov::runReceiver(environment);
    // Every line went out with its own write; _exit rather than exit, so
    // that no static destructor runs under the stdin reader that may still
    // be blocked in a read.
    std::fflush(stdout);
    _exit(status);
}
