/*
 * Watches for an ending signal while a command-line tool runs, and if one arrives, logs it and
 * ends the process. The constructor opens a self-pipe and starts a watcher thread that polls both
 * the signal descriptor and the pipe's read end. The destructor writes to the pipe so that the
 * watcher wakes up and can be joined.
 */
#include "zelvane/Launcher/CommandStop.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/Logging/FlushLogAndExit.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/Utility/EndingSignals.h"

namespace zelvane {

CommandStopOnSignals::CommandStopOnSignals(EngineHandle handle) : handle(handle)
{
    // If pipe2 fails, the constructor throws before the thread exists, so the destructor never
    // runs.
    if (::pipe2(goneSignal, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    watcher = std::thread([this] { waitForSignal(); });
}

CommandStopOnSignals::~CommandStopOnSignals()
{
    // One byte is enough to wake the watcher's poll; the write's result is not checked.
    const char mark = 1;
    [[maybe_unused]] const ssize_t written = ::write(goneSignal[1], &mark, 1);
    watcher.join();
    ::close(goneSignal[0]);
    ::close(goneSignal[1]);
}

void CommandStopOnSignals::waitForSignal()
{
    pollfd watched[] = {{endingSignalDescriptor(), POLLIN, 0}, {goneSignal[0], POLLIN, 0}};
    // Retries when poll is interrupted; a timeout of -1 waits without limit.
    while (::poll(watched, 2, -1) < 0 && errno == EINTR) {
    }
    // A byte on the pipe takes precedence: once the owner is being destroyed, a signal that
    // arrives at the same time no longer stops the process.
    if (watched[1].revents == 0 && watched[0].revents != 0) {
        stop(endingSignal());
    }
}

void CommandStopOnSignals::stop(int signal)
{
    const auto writes = holdAtomicWrites();
    const std::string message = fmt::format("Argument Command stopped by SIG{}.", sigabbrev_np(signal));
    handle.getManager<Logger>()->log(SourceLocation::current(), LogLevel::Error, false, "Zelvane::Launcher", message);
    flushLogAndExit(message);
}

}
