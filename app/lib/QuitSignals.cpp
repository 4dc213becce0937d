/*
 * Turns SIGTERM, SIGINT and SIGHUP into a callback by way of a pipe. The handler writes the
 * signal's number into it, and the message loop reads it back and calls the callback. The pipe's
 * write end is one variable for the whole process, so keep one QuitSignals alive at a time.
 */
#include "app/lib/QuitSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace hushlingapp
{
namespace
{
constexpr int caught[] = { SIGTERM, SIGINT, SIGHUP };

// A handler may do next to nothing: it writes the signal's number into a
// pipe, which the message loop watches.
volatile std::sig_atomic_t writeEnd = -1;

void handler (int signal)
{
    // The write may change errno, which the interrupted code may be about to read.
    const auto saved = errno;
    const unsigned char byte = (unsigned char) signal;
    if (writeEnd >= 0)
        (void) ::write (writeEnd, &byte, 1);
    errno = saved;
}
} // namespace

QuitSignals::QuitSignals (std::function<void (int)> onSignal) : callback (std::move (onSignal))
{
    if (::pipe2 (pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    writeEnd = pipe[1];
    juce::LinuxEventLoop::registerFdCallback (pipe[0], [this] (int fd) {
        unsigned char byte = 0;
        while (::read (fd, &byte, 1) == 1)
            if (callback != nullptr)
                callback ((int) byte);
    });

    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : caught)
        ::sigaction (s, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (pipe[0] < 0)
        return;
    // The handlers go first, so that none writes to a pipe end being closed.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset (&action.sa_mask);
    for (int s : caught)
        ::sigaction (s, &action, nullptr);
    writeEnd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (pipe[0]);
    ::close (pipe[0]);
    ::close (pipe[1]);
}
} // namespace hushlingapp
