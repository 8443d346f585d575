#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace zelvane::testing {

// Spawn attributes that start a program as the leader of a process group of its own, which the
// programs it starts in turn join (a launcher's WebKit processes, the browser that a driver
// starts).
class OwnProcessGroup {
public:
    OwnProcessGroup();
    ~OwnProcessGroup();
    OwnProcessGroup(const OwnProcessGroup&) = delete;
    OwnProcessGroup& operator=(const OwnProcessGroup&) = delete;

    const posix_spawnattr_t* get() const { return &attributes; }

private:
    posix_spawnattr_t attributes;
};

// Programs started with `OwnProcessGroup` that the test still has to end; a signal that ends
// the test process ends their groups first (see `endStartedProgramsOnSignals`). With the table
// full, `rememberStartedProgram` ends the program and throws.
void rememberStartedProgram(pid_t group);
void forgetStartedProgram(pid_t group);

}
