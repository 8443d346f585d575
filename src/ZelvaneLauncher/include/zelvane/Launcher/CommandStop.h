#pragma once

#include <signal.h>
#include <thread>
#include <vector>

#include "zelvane/Engine/EngineHandle.h"

namespace zelvane {

// While it exists, SIGTERM, SIGINT and SIGHUP stop the command-line tool that runs: the write
// of an output in progress ends first and no other begins, the stop is logged, and the process
// ends with exit code 1 once the log is written. The signal's handler only wakes a thread of
// this object's, which does that. A signal that comes while it does, or after this object is
// gone, takes its default action; one that the process was started with ignored stays ignored.
class CommandStopOnSignals {
public:
    explicit CommandStopOnSignals(EngineHandle handle);
    ~CommandStopOnSignals();
    CommandStopOnSignals(const CommandStopOnSignals&) = delete;
    CommandStopOnSignals& operator=(const CommandStopOnSignals&) = delete;

private:
    struct HandledSignal {
        int signal;
        struct sigaction previous;
    };

    void waitForSignal();
    [[noreturn]] void stop(int signal);
    void restoreActions();

    EngineHandle handle;
    std::vector<HandledSignal> handled;
    std::thread watcher;
};

}
