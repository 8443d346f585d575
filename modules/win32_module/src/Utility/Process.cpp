#include "zelvane/Utility/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CommandLine.h"

namespace zelvane {
namespace {

// The spawn settings: a clean signal state, no descriptors but the standard
// streams, and for a detached start a new session with the streams on /dev/null.
class SpawnSettings {
public:
    explicit SpawnSettings(bool detached)
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        if (detached) {
            flags |= POSIX_SPAWN_SETSID;
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_setflags(&attributes, flags);
    }
    ~SpawnSettings()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The desktop's start-up notification: GTK takes these out of the environment as it opens the
// display, so that no program started later claims the notification of this one's start.
constexpr std::string_view startUpIdVariables[] = {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"};

bool isStartUpId(std::string_view entry)
{
    const std::string_view name = entry.substr(0, entry.find('='));
    return std::ranges::find(startUpIdVariables, name) != std::ranges::end(startUpIdVariables);
}

// The environment that the program started with but its start-up ID, "NAME=value" texts and
// a null pointer.
class StartEnvironment {
public:
    StartEnvironment()
    {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!isStartUpId(*entry)) {
                texts.emplace_back(*entry);
            }
        }
        for (std::string& text : texts) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
    }

    char* const* entries() const { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

// Copied before main, while the process has one thread. The programs started here get this
// list rather than the process's environment as it is then: the engine sets variables for
// its own start that they must not inherit, and taking those out of the process's
// environment once other threads run would change it under their reads (getenv takes no
// lock).
const StartEnvironment startEnvironment;

std::vector<std::string> programArguments(const std::string& path, const std::string& arguments)
{
    std::vector<std::string> argv{path};
    for (auto& argument : splitCommandLineArguments(arguments)) {
        argv.push_back(std::move(argument));
    }
    return argv;
}

void waitForExit(pid_t processId)
{
    while (waitpid(processId, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}

ProcessHandle::~ProcessHandle()
{
    if (waitpid(processId, nullptr, WNOHANG) == 0) {
        std::thread(waitForExit, processId).detach();
    }
}

Win32Result<ProcessHandles> createProcess(const std::string& path, const std::string& arguments,
                                          uint32_t creationFlags)
{
    const auto argv = programArguments(path, arguments);
    std::vector<char*> argvPointers;
    for (const auto& argument : argv) {
        argvPointers.push_back(const_cast<char*>(argument.c_str()));
    }
    argvPointers.push_back(nullptr);

    const SpawnSettings settings((creationFlags & DETACHED_PROCESS) != 0);
    pid_t processId = 0;
    const int error = posix_spawn(&processId, path.c_str(), &settings.actions, &settings.attributes,
                                  argvPointers.data(), startEnvironment.entries());
    if (error != 0) {
        return {"Unable to create process. WinAPI Error: " + std::to_string(error), {}};
    }
    return {{}, {std::make_shared<ThreadHandle>(processId), std::make_shared<ProcessHandle>(processId)}};
}

}
