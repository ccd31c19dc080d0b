#pragma once
// The audio worker of the route benchmarks: on the current audio system,
// with a main queue the benchmark pumps itself and no event log.

#include "AudioEventLog.h"
#include "AudioWorker.h"
#include "MainQueue.h"

#include <memory>

namespace ov {

struct BenchWorker {
    BenchWorker()
    {
        AudioWorker::Environment environment;
        environment.main = &main;
        environment.events = &events;
        worker = AudioWorker::create(environment);
    }

    ManualMainQueue main;
    SilentAudioEvents events;
    std::shared_ptr<AudioWorker> worker;
};

} // namespace ov
