/*
 * Runs a program to its end and returns its exit code and both output streams. Standard input
 * comes from /dev/null, and standard output and error go to files in a temporary folder. The child
 * starts in the given working folder as the leader of its own process group. While it runs, the
 * group is registered, so an ending signal to the test kills it too.
 */
#include "zelvane/testing/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"

#include "SpawnArguments.h"
#include "StartedPrograms.h"

namespace zelvane::testing {

ProgramResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder,
                         const std::map<std::string, std::string>& environment)
{
    TemporaryFolder streams;
    const auto outFile = streams / "stdout";
    const auto errFile = streams / "stderr";

    // posix_spawn takes a path, not a name looked up in PATH. The path is made absolute because
    // the child changes to the working folder before the program is found.
    std::vector<std::string> argvTexts = {std::filesystem::absolute(program).string()};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    auto envTexts = environmentWith(environment);
    auto argv = pointersTo(argvTexts);
    auto envp = pointersTo(envTexts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t child = 0;
    const OwnProcessGroup group;
    const int spawnError = posix_spawn(&child, argvTexts[0].c_str(), &actions, group.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        throw std::runtime_error("cannot start " + argvTexts[0]);
    }

    rememberStartedProgram(child);
    int status = 0;
    waitpid(child, &status, 0);
    forgetStartedProgram(child);
    ProgramResult result;
    // A program killed by a signal reports 128 plus the signal number, as shells do: SIGKILL (9)
    // gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.standardOutput = readFile(outFile);
    result.standardError = readFile(errFile);
    return result;
}

}
