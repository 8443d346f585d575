#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::testing {

// A program that a test starts, with its standard output piped back to the
// test. It is killed and waited for on destruction if it still runs.
class ChildProcess {
public:
    // Starts `argv[0]` (a path) with the arguments `argv`.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output without its "\n"; nothing at the end of the
    // output or when no whole line came within `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Ends the program with SIGKILL and waits for it.
    void kill();
    // Waits for the program to end: its exit code, or 128 + the signal that ended it.
    int wait();
    pid_t id() const { return processId; }

private:
    pid_t processId = -1;
    int output = -1;
    std::string buffered;
    std::optional<int> exitStatus;
};

}
