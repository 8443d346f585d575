/*
 * Reads Linux's /proc to find a process and its descendants and to sum their resident memory and
 * processor time. It also lists a process's open descriptors and filters processes by command
 * name. A process that ends while it is read adds nothing, and no error is raised. PeakMemory
 * samples the resident bytes of the whole tree every 100 ms on its own thread; stop() ends the
 * sampling and returns the highest value seen.
 */
#include "zelvane/testing/ProcessMemory.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace zelvane::testing {
namespace {

// The fields of /proc/<pid>/stat after the command name, from its state on (the name is in
// parentheses and may hold anything, so the last ")" ends it); empty when the process is gone.
std::istringstream fieldsAfterName(const std::filesystem::path& process)
{
    std::ifstream stat(process / "stat");
    std::string line;
    std::getline(stat, line);
    // For "1234 (a) b) S 1 …" the last ")" ends the name, and substr(close + 2) skips ") " to
    // start at "S".
    const auto close = line.rfind(')');
    return std::istringstream(close == std::string::npos ? "" : line.substr(close + 2));
}

// Every process's parent, from the field after its state.
std::multimap<pid_t, pid_t> childrenByParent()
{
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        // Only all-digit entries in /proc are processes.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::istringstream fields = fieldsAfterName(entry.path());
        char state = 0;
        pid_t parent = 0;
        // The field after the state is the parent's id; a process that vanished before its stat
        // was read is left out.
        if (fields >> state >> parent) {
            children.emplace(parent, std::stoi(name));
        }
    }
    return children;
}

}

// Breadth-first: the tree grows while it is walked, so an index is used, because push_back can
// invalidate iterators. The root is always in the result, even when it no longer exists.
std::vector<pid_t> processTree(pid_t root)
{
    const auto children = childrenByParent();
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto child = first; child != last; ++child) {
            tree.push_back(child->second);
        }
    }
    return tree;
}

std::uint64_t residentBytes(const std::vector<pid_t>& processes)
{
    // The second field of statm is resident pages; for example, 2500 pages × 4096 bytes = 10240000
    // bytes.
    static const auto pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::uint64_t bytes = 0;
    for (const pid_t process : processes) {
        std::ifstream statm("/proc/" + std::to_string(process) + "/statm");
        std::uint64_t size = 0;
        std::uint64_t resident = 0;
        if (statm >> size >> resident) {
            bytes += resident * pageSize;
        }
    }
    return bytes;
}

double processorSeconds(const std::vector<pid_t>& processes)
{
    static const auto ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::uint64_t ticks = 0;
    for (const pid_t process : processes) {
        // The state and ten more fields, then the user and system times.
        std::istringstream fields = fieldsAfterName("/proc/" + std::to_string(process));
        std::string skipped;
        // Counting from the state, the eleven fields run up to cmajflt, so the next two are utime
        // and stime (fields 14 and 15 of stat).
        for (int field = 0; field < 11; ++field) {
            fields >> skipped;
        }
        std::uint64_t user = 0;
        std::uint64_t system = 0;
        if (fields >> user >> system) {
            ticks += user + system;
        }
    }
    // Clock ticks to seconds: 250 ticks at 100 ticks per second gives 2.5 s.
    return static_cast<double>(ticks) / ticksPerSecond;
}

std::map<int, std::string> openDescriptors(pid_t process)
{
    std::map<int, std::string> targets;
    std::error_code error;
    // The error_code overloads make a process that ends mid-listing stop the loop instead of
    // throwing.
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(it->path(), linkError);
        if (!linkError) {
            // The entries of the fd folder are named by descriptor number.
            targets.emplace(std::stoi(it->path().filename().string()), target.string());
        }
    }
    return targets;
}

std::vector<pid_t> processesNamed(const std::vector<pid_t>& processes, const std::string& name)
{
    std::vector<pid_t> named;
    for (const pid_t process : processes) {
        // The kernel keeps at most 15 characters of the command name in comm, so a longer name
        // never matches.
        std::ifstream comm("/proc/" + std::to_string(process) + "/comm");
        std::string command;
        if (std::getline(comm, command) && command == name) {
            named.push_back(process);
        }
    }
    return named;
}

PeakMemory::PeakMemory(pid_t program)
    : sampler([this, program] {
          // Sampling stops within about 100 ms of stop() being called; peak includes any transient
          // processes present during a sample.
          while (!stopping) {
              peak = std::max<std::uint64_t>(peak, residentBytes(processTree(program)));
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
      })
{
}

std::uint64_t PeakMemory::stop()
{
    stopping = true;
    // The joinable check lets stop() be called again and just return the peak.
    if (sampler.joinable()) {
        sampler.join();
    }
    return peak;
}

}
