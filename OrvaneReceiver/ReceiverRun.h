#pragma once
// One run of the receiver helper OrvaneReceiver, as a library entry so that
// tests run it in-process on a simulated audio system. The program's main()
// supplies the real standard input and output, the process's permission
// and audio system, and ends the process when the run returns.

#include "MicrophonePermission.h"
#include "ReceiverLines.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov {

struct ReceiverEnvironment {
    // The whole argv, the program path included.
    std::vector<std::string> arguments;
    std::shared_ptr<MicrophonePermission> permission;
    // The reference stream of verification mode (standard input).
    int referenceInput = 0;
    // Writes one line (a line feed is added) and flushes it.
    ReceiverLines::Sink writeLine;
    // "receiverBundleID" of the result.
    std::string bundleIdentifier = "unknown";
    // Makes the audio system of the capture and paired modes current;
    // throws (a VerificationError, say) when it cannot; its text becomes
    // the ERROR line. Empty: the caller installed one.
    std::function<void()> prepareAudio;
    // Seconds past the mode's duration after which the run gives up.
    double deadlineSlack = 30;
    // Runs on another thread right after the deadline's ERROR line; the
    // program ends the process there. Empty: the run returns 1 once its
    // current wait ends.
    std::function<void()> deadlinePassed;
};

// Runs the mode the arguments ask for and returns the exit status: 0 after
// the PASS, OBSERVE_END, RESULT or PAIRED_END line, 1 after the one ERROR
// line. The stdin reader of verification mode is left behind, never
// joined; it holds only what it shares with the run.
int runReceiver(const ReceiverEnvironment& environment);

} // namespace ov
