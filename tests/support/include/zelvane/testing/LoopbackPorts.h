#pragma once

#include <sys/types.h>

namespace zelvane::testing {

// A port on 127.0.0.1 that was free a moment ago (bound with port 0, read and
// closed). Another process may take it before the caller does: a caller that
// hands it to a program checks that the program got it, and retries.
int freeLoopbackPort();

// Whether something accepts TCP connections on 127.0.0.1:`port`.
bool acceptsConnections(int port);

enum class PortListener {
    none,
    process,  // the process asked about
    other,
};

// Who listens on TCP `port` (any local address): nobody, `process`, or some
// other process, read from the system's socket tables.
PortListener portListener(int port, pid_t process);

// Whether `process` holds an open TCP connection to `port` on this machine (the far end's
// port), read from the same tables.
bool connectedTo(pid_t process, int port);

}
