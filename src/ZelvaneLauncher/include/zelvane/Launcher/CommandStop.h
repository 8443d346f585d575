#pragma once

#include <thread>

#include "zelvane/Engine/EngineHandle.h"

namespace zelvane {

// While it exists, an ending signal (SIGTERM, SIGINT, SIGHUP; also one that came before it
// was made) stops the command-line tool that runs: the write of an output in progress ends
// first and no other begins, the stop is logged, and the process ends with exit code 1 once
// the log is written. A thread of this object's waits for the signal and does that; every
// later signal is the same request, so none cuts that wait short.
class CommandStopOnSignals {
public:
    explicit CommandStopOnSignals(EngineHandle handle);
    ~CommandStopOnSignals();
    CommandStopOnSignals(const CommandStopOnSignals&) = delete;
    CommandStopOnSignals& operator=(const CommandStopOnSignals&) = delete;

private:
    void waitForSignal();
    [[noreturn]] void stop(int signal);

    EngineHandle handle;
    // Written when this object goes, so that the thread ends without a stop.
    int goneSignal[2] = {-1, -1};
    std::thread watcher;
};

}
