/*
 * Runs one libpulse context on a threaded main loop and turns its callbacks into blocking calls.
 * Callbacks on the loop's thread signal the loop; a waiting thread, holding the lock, wakes and
 * checks the state again. open() returns a connection that has reached the ready state, and a
 * later failure is passed on once through the `lost` callback. A failure while connecting is
 * reported by open() itself.
 */
#include "PulseConnection.h"

#include "PulseStatus.h"

#include <pulse/error.h>
#include <pulse/mainloop-api.h>
#include <pulse/rtclock.h>

namespace ov {

namespace {

// Lives on the stack of open(), so the timer that points to it must be freed before that scope
// ends.
struct ConnectWait {
    PulseConnection* connection = nullptr;
    bool timedOut = false;
};

void connectTimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* wait = static_cast<ConnectWait*>(userdata);
    wait->timedOut = true;
    wait->connection->signal();
}

} // namespace

// Early returns destroy the half-built connection, whose destructor copes with a missing loop or
// context. Status and message are therefore read before returning.
std::unique_ptr<PulseConnection> PulseConnection::open(Options options, ov_status& status, std::string* error)
{
    std::unique_ptr<PulseConnection> connection(new PulseConnection());
    connection->lost_ = std::move(options.lost);
    connection->mainloop_ = pa_threaded_mainloop_new();
    if (!connection->mainloop_) {
        status = kOVStatusUnspecified;
        return nullptr;
    }
    pa_threaded_mainloop_set_name(connection->mainloop_, options.threadName.c_str());
    connection->context_
        = pa_context_new(pa_threaded_mainloop_get_api(connection->mainloop_), options.clientName.c_str());
    if (!connection->context_) {
        status = kOVStatusUnspecified;
        return nullptr;
    }
    // The callback gets the object's address, which stays the same when the unique_ptr is moved to
    // the caller.
    pa_context_set_state_callback(connection->context_, &PulseConnection::stateChanged, connection.get());
    // No autospawn: starting a sound server is the desktop's business, and
    // without one the program runs on the simulated backend.
    const char* server = options.server ? options.server->c_str() : nullptr;
    // The loop has no thread until it is started, so the context can be set up and connected
    // without the lock.
    if (pa_context_connect(connection->context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(connection->mainloop_) < 0) {
        status = connection->lastStatus();
        if (error)
            *error = connection->lastError();
        return nullptr;
    }

    bool ready = false;
    bool timedOut = false;
    {
        Lock lock(*connection);
        ConnectWait wait { connection.get(), false };
        // The timer wakes the wait below, which has no time limit of its own. A timeout of 1.5
        // seconds becomes 1,500,000 microseconds added to the clock's current time.
        pa_time_event* timer = pa_context_rttime_new(connection->context_,
            pa_rtclock_now() + static_cast<pa_usec_t>(options.timeoutSeconds * 1e6), &connectTimedOut, &wait);
        for (;;) {
            // Checked before waiting, as the context may have become ready or failed before the
            // lock was taken. A ready context wins over a timeout that fired at the same moment.
            const pa_context_state_t state = pa_context_get_state(connection->context_);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || wait.timedOut)
                break;
            // Gives up the lock while it sleeps, so that the loop's thread can run callbacks, and
            // holds it again on return.
            pa_threaded_mainloop_wait(connection->mainloop_);
        }
        timedOut = wait.timedOut && !ready;
        if (timer)
            pa_threaded_mainloop_get_api(connection->mainloop_)->time_free(timer);
    }
    if (!ready) {
        status = timedOut ? kOVStatusUnspecified : connection->lastStatus();
        if (error)
            *error = timedOut ? "the sound server did not answer in time" : connection->lastError();
        return nullptr;
    }
    status = kOVStatusNoError;
    return connection;
}

PulseConnection::~PulseConnection()
{
    // Stopping joins the loop's thread, so it must not be called with the lock held. After it no
    // callback runs, and the context can be touched without the lock.
    if (mainloop_)
        pa_threaded_mainloop_stop(mainloop_);
    if (context_) {
        // Disconnecting changes the state to terminated. With the callback still set, that would
        // look like a lost server and call `lost_` during destruction.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (mainloop_)
        pa_threaded_mainloop_free(mainloop_);
}

void PulseConnection::stateChanged(pa_context* context, void* self)
{
    auto* connection = static_cast<PulseConnection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        connection->wasReady_.store(true, std::memory_order_release);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // The exchange lets one failure through, and wasReady_ keeps a failed connection attempt
        // from being reported as a loss.
        const bool first = !connection->failed_.exchange(true, std::memory_order_acq_rel);
        if (first && connection->wasReady_.load(std::memory_order_acquire) && connection->lost_)
            connection->lost_();
    }
    connection->signal();
}

void PulseConnection::operationChanged(pa_operation*, void* self)
{
    static_cast<PulseConnection*>(self)->signal();
}

// The loop's lock must be held from the call that created the operation, so that it cannot finish
// between the state check and the sleep.
bool PulseConnection::wait(pa_operation* operation)
{
    if (!operation)
        return false;
    pa_operation_set_state_callback(operation, &PulseConnection::operationChanged, this);
    bool done = true;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        // An operation may stay unanswered once the connection is down, so it is cancelled rather
        // than waited for.
        if (!isReady()) {
            pa_operation_cancel(operation);
            done = false;
            break;
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (pa_operation_get_state(operation) == PA_OPERATION_CANCELLED)
        done = false;
    // Detached before the reference is given up, so that nothing signals through this object for
    // an operation it no longer follows.
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return done;
}

bool PulseConnection::waitUntil(const std::function<bool()>& done)
{
    // The condition is tested before the connection, so a result that has already arrived counts
    // even if the server is gone by now.
    while (!done()) {
        if (!isReady())
            return false;
        pa_threaded_mainloop_wait(mainloop_);
    }
    return true;
}

bool PulseConnection::isReady() const
{
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

ov_status PulseConnection::lastStatus() const
{
    const ov_status status = statusFromPulseError(pa_context_errno(context_));
    // Callers ask after a failure. When the context recorded no error, a general status keeps that
    // failure from reading as success.
    return status == kOVStatusNoError ? kOVStatusUnspecified : status;
}

std::string PulseConnection::lastError() const
{
    return pa_strerror(pa_context_errno(context_));
}

} // namespace ov
