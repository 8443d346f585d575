/*
 * Starts test programs with posix_spawn and follows them through /proc. A ChildProcess connects
 * the program's standard input to /dev/null, sends its output to a pipe or to an appended file,
 * and moves passed descriptors to numbers 3 and up. It then registers the process with
 * rememberStartedProgram; the destructor kills, reaps and forgets it. readLine pulls the pipe
 * through a line buffer, while wait, waitFor, terminate and kill all end in recordStatus, and once
 * exitStatus is set none of them touches the process again. The free functions read a process's
 * state, group and start environment from /proc, including a check that the two start-up entries
 * of withStartUpId were passed exactly once.
 */
#include "zelvane/testing/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/Waiting.h"

#include "SpawnArguments.h"
#include "StartedPrograms.h"

namespace zelvane::testing {

namespace {

// The first descriptor number above those that a program gets from `passedDescriptors`.
constexpr int firstFreeDescriptor = 64;

// Holds only the two fields that runs and runningProcessesOfGroup need; both stay zero until
// parsed.
struct ProcessStatus {
    char state = 0;
    pid_t group = 0;
};

// The state letter and the process group, from /proc; nothing for a process that is gone.
std::optional<ProcessStatus> statusOf(const std::string& process)
{
    // A process that is gone leaves no file, so line stays empty and the missing parenthesis below
    // gives nothing.
    std::ifstream stat("/proc/" + process + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command name's closing parenthesis: state, parent, group.
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    ProcessStatus status;
    pid_t parent = 0;
    // The parent is read only to step past it to the group.
    if (!(fields >> status.state >> parent >> status.group)) {
        return std::nullopt;
    }
    return status;
}

// A zombie has exited but is not yet reaped, so it counts as not running.
bool runs(const std::optional<ProcessStatus>& status)
{
    return status && status->state != 'Z';
}

}

bool processRuns(pid_t process)
{
    return runs(statusOf(std::to_string(process)));
}

std::vector<pid_t> runningProcessesOfGroup(pid_t group)
{
    std::vector<pid_t> members;
    std::error_code error;
    // If /proc cannot be listed, the error_code form yields an empty iteration, so the result is
    // an empty list rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Skips entries such as self that are not process numbers.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto status = statusOf(name);
        if (runs(status) && status->group == group) {
            members.push_back(std::stoi(name));
        }
    }
    return members;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildProcessOptions& options)
{
    // -1 marks that there is no pipe, and output keeps that value when options.outputFile is set.
    int pipeEnds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In a group of its own the program must not read the terminal: that would stop it.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.outputFile.empty()) {
        // O_CLOEXEC keeps both pipe ends out of the program; dup2 gives the copy on standard
        // output a descriptor without that flag, so only that copy survives the exec.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
        }
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    } else {
        // Standard output is opened first and then copied onto standard error, so both streams
        // append to the one file; with a pipe, standard error stays the test's own.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // Copies above every target number first, so that no passed descriptor is
    // overwritten before it is moved to its place.
    std::vector<int> copies;
    for (const int descriptor : options.passedDescriptors) {
        // Example: passedDescriptors {7, 9} gives copies at 64 or above, which then become 3 and 4
        // in the program. The copies close on exec, so only the moved numbers stay.
        copies.push_back(fcntl(descriptor, F_DUPFD_CLOEXEC, firstFreeDescriptor));
        posix_spawn_file_actions_adddup2(&actions, copies.back(), STDERR_FILENO + static_cast<int>(copies.size()));
    }
    if (!options.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    }
    std::vector<std::string> argvTexts = argv;
    auto envTexts = environmentWith(options.environment);
    auto argvPointers = pointersTo(argvTexts);
    auto envPointers = pointersTo(envTexts);
    const OwnProcessGroup group;
    const int error =
        posix_spawn(&processId, argv.at(0).c_str(), &actions, group.get(), argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copies and the pipe's write end, so readLine sees end of file once the
    // program, and anything that inherited its output, has closed it.
    for (const int copy : copies) {
        close(copy);
    }
    if (pipeEnds[1] >= 0) {
        close(pipeEnds[1]);
    }
    // On failure there is no process to remember, so only the read end needs closing.
    if (error != 0) {
        if (pipeEnds[0] >= 0) {
            close(pipeEnds[0]);
        }
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    try {
        // If registering fails, the read end is closed before the exception leaves, since no
        // destructor runs for an object whose constructor threw.
        rememberStartedProgram(processId);
    } catch (...) {
        if (pipeEnds[0] >= 0) {
            close(pipeEnds[0]);
        }
        throw;
    }
    output = pipeEnds[0];
}

ChildProcess::~ChildProcess()
{
    // kill reaps the process before it is forgotten.
    kill();
    forgetStartedProgram(processId);
    if (output >= 0) {
        close(output);
    }
}

// Returns the next whole line without its newline. A timeout, a poll error or end of file give
// nothing, and a trailing piece without '\n' stays in buffered. A line already buffered is
// returned even with a zero timeout.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (const auto end = buffered.find('\n'); end != std::string::npos) {
            auto line = buffered.substr(0, end);
            buffered.erase(0, end + 1);
            return line;
        }
        // The remaining time is worked out again on each pass, so several reads share the one
        // deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd request{output, POLLIN, 0};
        if (output < 0 || left.count() <= 0 || poll(&request, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[256];
        const auto count = read(output, chunk, sizeof chunk);
        if (count <= 0) {
            return std::nullopt;
        }
        buffered.append(chunk, static_cast<size_t>(count));
    }
}

// Signals only processId, not its group, and then reaps it; does nothing once a status is
// recorded.
void ChildProcess::kill()
{
    if (!exitStatus) {
        ::kill(processId, SIGKILL);
        wait();
    }
}

// After SIGTERM the program gets grace to exit before SIGKILL; if it exits in time, waitFor has
// already recorded its status.
void ChildProcess::terminate(std::chrono::milliseconds grace)
{
    if (!exitStatus) {
        ::kill(processId, SIGTERM);
        if (!waitFor(grace)) {
            kill();
        }
    }
}

int ChildProcess::wait()
{
    if (!exitStatus) {
        int status = 0;
        // Retries only when a signal interrupted the wait.
        while (waitpid(processId, &status, 0) < 0 && errno == EINTR) {
        }
        recordStatus(status);
    }
    return *exitStatus;
}

// Polls with WNOHANG through waitUntil instead of blocking, and gives nothing if the program still
// runs when timeout is up.
std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout)
{
    waitUntil(
        [this] {
            int status = 0;
            if (!exitStatus && waitpid(processId, &status, WNOHANG) == processId) {
                recordStatus(status);
            }
            return exitStatus.has_value();
        },
        timeout);
    return exitStatus;
}

void ChildProcess::recordStatus(int status)
{
    // Works like a shell: a program killed by SIGKILL (9) records 137, and a normal exit records
    // its own code.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Splits the NUL-separated block into entries: "A=1\0B=2\0" gives {"A=1", "B=2"}, and the final
// NUL adds no empty entry. An unreadable file throws through readFile.
std::vector<std::string> startEnvironmentOf(pid_t process)
{
    const std::string block = readFile("/proc/" + std::to_string(process) + "/environ");
    std::vector<std::string> entries;
    for (std::size_t start = 0; start < block.size();) {
        const std::size_t end = block.find('\0', start);
        entries.push_back(block.substr(start, end - start));
        start = end == std::string::npos ? block.size() : end + 1;
    }
    return entries;
}

// Overwrites any entry of the same name already present in environment.
std::map<std::string, std::string> withStartUpId(std::map<std::string, std::string> environment)
{
    environment["DESKTOP_STARTUP_ID"] = "zelvane-test-launch_TIME1234";
    environment["XDG_ACTIVATION_TOKEN"] = "zelvane-test-activation-token";
    return environment;
}

std::vector<std::string> startEnvironmentWithoutStartUpIdOf(pid_t process)
{
    std::vector<std::string> entries = startEnvironmentOf(process);
    // Using withStartUpId itself keeps the expected names and values the same as those given to
    // the program. An entry found zero times or twice throws.
    for (const auto& [name, value] : withStartUpId({})) {
        const auto removed = std::erase(entries, name + "=" + value);
        if (removed != 1) {
            throw std::runtime_error("process " + std::to_string(process) + " started without " + name + "=" + value);
        }
    }
    return entries;
}

}
