#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::testing {

struct ChildProcessOptions {
    // Set in addition to the test's own environment.
    std::map<std::string, std::string> environment;
    // The folder the program starts in; the test's own when empty.
    std::filesystem::path workingFolder;
    // When set, standard output and standard error are appended to this file
    // instead of standard output coming back to the test through `readLine`.
    std::filesystem::path outputFile;
    // Descriptors of the test that the program gets as its descriptors 3, 4, ...
    std::vector<int> passedDescriptors;
};

// A program that a test starts, with its standard output piped back to the
// test and standard input from /dev/null. It leads a process group of its own,
// which the programs it starts join. It is killed and waited for on
// destruction if it still runs.
class ChildProcess {
public:
    // Starts `argv[0]` (a path) with the arguments `argv`.
    explicit ChildProcess(const std::vector<std::string>& argv, const ChildProcessOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output without its "\n"; nothing at the end of the
    // output or when no whole line came within `timeout`.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Ends the program with SIGKILL and waits for it.
    void kill();
    // Asks the program to end with SIGTERM, and kills it if it has not ended within `grace`.
    void terminate(std::chrono::milliseconds grace);
    // Waits for the program to end: its exit code, or 128 + the signal that ended it.
    int wait();
    // The same as `wait`, but nothing when the program still runs after `timeout`.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    pid_t id() const { return processId; }

private:
    void recordStatus(int status);

    pid_t processId = -1;
    int output = -1;
    std::string buffered;
    std::optional<int> exitStatus;
};

// The environment that the running process `process` started with ("NAME=value" texts in
// their order), as /proc shows it: changes the process made to its environment since are
// not in it.
std::vector<std::string> startEnvironmentOf(pid_t process);
// `environment` with the desktop's start-up ID (DESKTOP_STARTUP_ID and XDG_ACTIVATION_TOKEN)
// added, as a program that the desktop starts finds it.
std::map<std::string, std::string> withStartUpId(std::map<std::string, std::string> environment);
// What the programs that `process` starts get: the environment that `process` started with
// but the desktop's start-up ID, which GTK takes out as it opens the display. Throws when
// `process` started without the ID, since nothing would then be seen taken out.
std::vector<std::string> startEnvironmentWithoutStartUpIdOf(pid_t process);
// Whether the process runs: it exists and is not a zombie that its parent has yet to reap.
bool processRuns(pid_t process);
// The processes of the group `group` that run, such as a program that a `ChildProcess` started
// and the programs it started in turn.
std::vector<pid_t> runningProcessesOfGroup(pid_t group);

// From now on SIGTERM, SIGINT and SIGHUP end the process groups of the programs that a
// `ChildProcess` or `runProgram` of this process started and has not yet waited for at its
// end (a display, a driver, a launcher and its WebKit processes), and then this process as
// the signal would have. The main of every test executable calls it.
void endStartedProgramsOnSignals();

}
