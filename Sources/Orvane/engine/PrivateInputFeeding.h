#pragma once
// What the private-microphone delivery supervisor needs from a producer:
// queue frames, end delivery, and report the session's counters.
// OwnedInputProducer is the one implementation; tests use fakes.

#include "AudioEventRecording.h"
#include "ov_owned.h"

#include <span>

namespace ov {

class PrivateInputFeeding {
public:
    virtual ~PrivateInputFeeding() = default;

    // Queues one 480-sample frame; false for any other length or when the
    // session refuses it. Engine queue; never blocks, never allocates.
    virtual bool offer(std::span<const float> frame) = 0;
    // Ends delivery: no frame is taken or written from now on. Engine queue.
    virtual void stop() = 0;
    // The session's diagnostics as twelve text fields ("failureKind",
    // "failureSequence", ..., "maxDrainGapMS"). Engine queue.
    virtual EventFields failureDetails() const = 0;
    // The session's statistics record. Any thread.
    virtual ov_owned_stats_record stats() const = 0;
    // Ramps the output to silence over 960 samples (20 ms) and keeps it
    // silent. Engine queue.
    virtual void fadeOut() = 0;
};

} // namespace ov
