#pragma once
// One connection to the sound server: a libpulse threaded main loop with
// its own thread and one context on it. The control side of
// PulseAudioSystem keeps one; every stream opens its own, so that each
// stream's callbacks run on a thread of their own (as each Core Audio
// device has its own I/O thread) and nothing but audio runs there.
//
// Threads: callbacks of the context, its operations and its streams run on
// the main loop's thread with the loop's lock held. Every other thread
// takes the lock (Lock) before touching the context. open() and the
// destructor must not run on the loop's own thread.

#include "StatusCodes.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ov {

class PulseConnection {
public:
    struct Options {
        // "unix:/path" or a host; none: libpulse's own choice (its
        // PULSE_SERVER variable, client.conf, the user's runtime folder).
        std::optional<std::string> server;
        std::string clientName = "Orvane";
        std::string threadName = "Orvane.pulse"; // at most 15 characters survive
        double timeoutSeconds = 2.0; // for connecting
        // Called once on the loop's thread when a ready connection fails or
        // the server goes away. Must not block or destroy the connection.
        std::function<void()> lost;
    };

    // Connects and waits until the server answers. Null on failure, with
    // `status` (the status numbers of PulseStatus.h) and, when given, the
    // server's message in `error`. Never autospawns a server.
    static std::unique_ptr<PulseConnection> open(Options options, ov_status& status, std::string* error = nullptr);
    ~PulseConnection();

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return mainloop_; }

    // Holds the loop's lock for a scope. Not on the loop's thread.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection)
            : mainloop_(connection.mainloop_)
        {
            pa_threaded_mainloop_lock(mainloop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

    // With the lock held: waits until the operation has finished (its
    // callback has run) or the connection failed; takes over `operation`.
    // False for a null operation or a failed connection.
    bool wait(pa_operation* operation);
    // With the lock held: waits until `done()` holds or the connection
    // failed; false on failure. Whatever makes `done()` true must call
    // signal().
    bool waitUntil(const std::function<bool()>& done);
    // Wakes the waiters. Loop thread (callbacks).
    void signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

    bool isReady() const;
    // The context's last error as a status, and as the server's text.
    ov_status lastStatus() const;
    std::string lastError() const;
    bool inLoopThread() const { return pa_threaded_mainloop_in_thread(mainloop_) != 0; }

private:
    PulseConnection() = default;
    static void stateChanged(pa_context* context, void* self);
    static void operationChanged(pa_operation* operation, void* self);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    std::function<void()> lost_;
    std::atomic<bool> wasReady_ { false };
    std::atomic<bool> failed_ { false };
};

} // namespace ov
