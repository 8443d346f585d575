/*
 * Throttles a process group to a share of the processor. A background thread lets the group run
 * for `running`, stops it with SIGSTOP for `stopped`, and repeats until the destructor sets
 * `ended` under the mutex and wakes it.
 */
#include "zelvane/testing/ProcessorShare.h"

#include <signal.h>

namespace zelvane::testing {

ProcessorShare::ProcessorShare(pid_t group, double share, std::chrono::milliseconds period)
    : group(group),
      running(std::chrono::duration_cast<std::chrono::microseconds>(period * share)),
      stopped(std::chrono::duration_cast<std::chrono::microseconds>(period) - running),
      thread([this] { alternate(); })
{
}

ProcessorShare::~ProcessorShare()
{
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    ending.notify_all();
    thread.join();
}

void ProcessorShare::alternate()
{
    while (waitFor(running)) {
        ::kill(-group, SIGSTOP);
        const bool goesOn = waitFor(stopped);
        ::kill(-group, SIGCONT);
        if (!goesOn) {
            return;
        }
    }
}

bool ProcessorShare::waitFor(std::chrono::microseconds time)
{
    std::unique_lock lock(mutex);
    return !ending.wait_for(lock, time, [this] { return ended; });
}

}
