#include "StartedPrograms.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <string>

#include "zelvane/testing/ChildProcess.h"

namespace zelvane::testing {

namespace {

// Read by a signal handler: a fixed table of lock-free slots, 0 where free.
std::array<std::atomic<pid_t>, 256> startedGroups;

constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Stays the handler until every group has been killed: another ending signal meanwhile, which
// may reach another thread, runs it there too instead of ending the process half-way.
void endStartedGroups(int signal)
{
    for (auto& group : startedGroups) {
        if (const pid_t id = group.load(); id > 0) {
            kill(-id, SIGKILL);
        }
    }
    // The signal, blocked in this thread until the handler returns, then ends the process as
    // it would have without the handler.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
}

// A forked copy of the test process (a death test's) did not start the programs it inherits
// the table of.
void forgetInheritedGroups()
{
    for (auto& group : startedGroups) {
        group.store(0);
    }
}

}

OwnProcessGroup::OwnProcessGroup()
{
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
}

OwnProcessGroup::~OwnProcessGroup()
{
    posix_spawnattr_destroy(&attributes);
}

void rememberStartedProgram(pid_t group)
{
    for (auto& slot : startedGroups) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, group)) {
            return;
        }
    }
    kill(-group, SIGKILL);
    waitpid(group, nullptr, 0);
    throw std::runtime_error("more than " + std::to_string(startedGroups.size()) +
                             " programs at once: the test could not end them with itself");
}

void forgetStartedProgram(pid_t group)
{
    for (auto& slot : startedGroups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0)) {
            return;
        }
    }
}

void endStartedProgramsOnSignals()
{
    static_assert(std::atomic<pid_t>::is_always_lock_free);
    pthread_atfork(nullptr, nullptr, forgetInheritedGroups);
    struct sigaction action {};
    action.sa_handler = endStartedGroups;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : endingSignals) {
        sigaction(signal, &action, nullptr);
    }
}

}
