#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "zelvane/Foundation/Win32Result.h"

namespace zelvane {

// Creation flags. DETACHED_PROCESS starts the program in a session of its own
// with its standard streams on /dev/null; the other flags change nothing here.
inline constexpr uint32_t DETACHED_PROCESS = 0x8;
inline constexpr uint32_t CREATE_UNICODE_ENVIRONMENT = 0x400;

// The primary thread of a started process; its id is the process id.
class ThreadHandle {
public:
    explicit ThreadHandle(pid_t threadId) : threadId(threadId) {}
    pid_t id() const { return threadId; }

private:
    pid_t threadId;
};

// A started process. Dropping the handle neither waits for the process nor
// ends it: a process that still runs is reaped in the background when it ends,
// so none is left behind as a zombie.
class ProcessHandle {
public:
    explicit ProcessHandle(pid_t processId) : processId(processId) {}
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    pid_t id() const { return processId; }

private:
    pid_t processId;
};

struct ProcessHandles {
    std::shared_ptr<ThreadHandle> thread;
    std::shared_ptr<ProcessHandle> process;
};

// Starts the program at `path` (as given, relative to the current folder; the
// search path is not used) in the caller's current folder, with the environment
// that this program started with: variables set or changed since stay out, and so
// does the desktop's start-up ID (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN), as
// GTK takes it out of the environment when it opens the display.
// The command line `path + " " + arguments` is split into arguments by the
// Windows rules for quotes and backslashes; empty `arguments` start the
// program with its path alone. Only the standard streams are passed on.
// Failure: "Unable to create process. WinAPI Error: <errno>" and empty handles.
Win32Result<ProcessHandles> createProcess(const std::string& path, const std::string& arguments,
                                          uint32_t creationFlags);

}
