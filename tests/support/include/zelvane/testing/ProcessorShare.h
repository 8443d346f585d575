#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelvane::testing {

// Leaves the processes of a process group only a share of the processor's time, as cores
// that are busy with other programs leave it: from a thread of its own, the group runs for
// `share` of every `period` and is stopped (SIGSTOP) for the rest. Unlike programs that keep
// the cores busy, it takes no time from the tests that run beside it, on any number of cores.
// Destroying it lets the group run on.
class ProcessorShare {
public:
    ProcessorShare(pid_t group, double share, std::chrono::milliseconds period = std::chrono::milliseconds(20));
    ~ProcessorShare();
    ProcessorShare(const ProcessorShare&) = delete;
    ProcessorShare& operator=(const ProcessorShare&) = delete;

private:
    void alternate();
    // Waits for `time` to pass; false once the share is ending.
    bool waitFor(std::chrono::microseconds time);

    pid_t group;
    std::chrono::microseconds running;
    std::chrono::microseconds stopped;
    std::mutex mutex;
    std::condition_variable ending;
    bool ended = false;
    std::thread thread;
};

}
