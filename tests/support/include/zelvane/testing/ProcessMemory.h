#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zelvane::testing {

// `root` and every process below it (a launcher's web and network processes), read from
// /proc; a process that ends meanwhile is left out.
std::vector<pid_t> processTree(pid_t root);

// The resident memory of `processes` together, in bytes.
std::uint64_t residentBytes(const std::vector<pid_t>& processes);

// The processor time that `processes` have used together, in user and system mode, in seconds.
double processorSeconds(const std::vector<pid_t>& processes);

// What the descriptors of `process` name (a file's path, "socket:[…]", "pipe:[…]"), by
// descriptor; empty when the process is gone.
std::map<int, std::string> openDescriptors(pid_t process);

// Those of `processes` whose command name is `name` (as /proc gives it: at most 15 characters).
std::vector<pid_t> processesNamed(const std::vector<pid_t>& processes, const std::string& name);

// The resident memory of a program's processes, sampled every 100 ms from a thread of its own
// while it lives: the most that they held together.
class PeakMemory {
public:
    explicit PeakMemory(pid_t program);
    ~PeakMemory() { stop(); }
    PeakMemory(const PeakMemory&) = delete;
    PeakMemory& operator=(const PeakMemory&) = delete;

    // Stops the sampling: the most, in bytes.
    std::uint64_t stop();

private:
    std::atomic<bool> stopping = false;
    std::atomic<std::uint64_t> peak = 0;
    std::thread sampler;
};

}
