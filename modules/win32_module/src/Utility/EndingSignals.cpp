/*
 * Turns SIGTERM, SIGINT and SIGHUP into a readable pipe. catchEndingSignals makes the
 * non-blocking, close-on-exec pipe once, then installs onEndingSignal for each signal not ignored
 * at start. The handler records the first signal, which endingSignal returns, and writes one byte
 * so a poll on endingSignalDescriptor wakes. Before the first call the descriptor is -1 and
 * endingSignal is 0.
 */
#include "zelvane/Utility/EndingSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace zelvane {
namespace {

constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

// Written once, by the handler of the first signal, and never read: it stays readable for
// every watcher. Made once for the process and never closed.
int signalPipe[2] = {-1, -1};

void onEndingSignal(int signal)
{
    int none = 0;
    // Later signals lose the exchange and return at once, so the pipe gets at most one byte.
    if (!firstSignal.compare_exchange_strong(none, signal)) {
        return;
    }
    // write may set errno; restoring it leaves the interrupted code's value intact.
    const int savedError = errno;
    const char mark = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &mark, 1);
    errno = savedError;
}

bool startedIgnored(int signal)
{
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

}

void catchEndingSignals()
{
    if (signalPipe[0] >= 0) {
        return;
    }
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignals) {
        if (!startedIgnored(signal)) {
            sigaction(signal, &action, nullptr);
        }
    }
}

int endingSignal()
{
    return firstSignal.load();
}

int endingSignalDescriptor()
{
    return signalPipe[0];
}

}
