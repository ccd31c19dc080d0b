/*
 * Carries signals from handler context to the event loop through a pipe: onSignal() writes a byte,
 * and the notifier reads it and calls quit_.
 */
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace ov {

namespace {

// The write end of the pipe, for the handlers: a signal handler reaches
// nothing but globals.
std::atomic<int> signalPipe{-1};
struct sigaction previousTerm{};
struct sigaction previousInt{};

void onSignal(int number)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = signalPipe.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(number);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit) : quit_(std::move(quit))
{
    // On failure the pipe ends stay -1 and the signal handlers are left as they were; the
    // destructor then has nothing to undo.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Published before the handlers are installed, so that the first signal already finds the
    // pipe.
    signalPipe.store(pipe_[1]);
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        ssize_t count = 0;
        // Reads until the pipe is empty; being non-blocking, it then returns -1 instead of
        // waiting.
        while ((count = ::read(pipe_[0], bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < count; ++i)
                if (quit_)
                    quit_();
    });
}

QuitSignals::~QuitSignals()
{
    if (pipe_[0] < 0)
        return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    // Cleared after the old handlers are back and before the pipe closes, so that onSignal() does
    // not write to a closed descriptor.
    signalPipe.store(-1);
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

} // namespace ov
