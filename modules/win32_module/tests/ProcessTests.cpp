/*
 * Tests createProcess by starting a copy of the fake test program. The program appends one JSON
 * line per start to a file named after itself with ".calls". The line records its arguments,
 * folder, process id, session leadership, standard stream targets, open descriptors and
 * environment. SetUp copies the program into a fresh temporary folder for each test, so
 * waitForCall sees only that test's starts. The helpers read /proc to see where a descriptor
 * points and whether a process is a zombie or gone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "zelvane/Utility/Process.h"
#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"

namespace zelvane {
namespace {

// A copy of the fake program named like a program of ours, in a folder of its own.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::copy_file(testing::fakeProgram, program); }

    // The record of the program's one start.
    nlohmann::json waitForCall()
    {
        const auto lines = testing::waitForLines(program.string() + ".calls", 1);
        if (lines.size() != 1) {
            ADD_FAILURE() << "the program recorded " << lines.size() << " starts";
            return {};
        }
        return nlohmann::json::parse(lines[0]);
    }

    testing::TemporaryFolder folder;
    const std::filesystem::path program = folder / "ZelvaneLauncher.exe";
};

std::string streamTarget(int fd)
{
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

bool isGone(pid_t processId)
{
    return !std::filesystem::exists("/proc/" + std::to_string(processId));
}

bool isZombie(pid_t processId)
{
    const auto stat = testing::readFile("/proc/" + std::to_string(processId) + "/stat");
    // The state letter comes after the last ')' and a space. Searching from the right copes with a
    // program name that itself holds ')': "42 (a) b) Z 1" gives "Z".
    return stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

TEST_F(ProcessTest, EmptyArgumentsStartTheProgramWithItsPathAloneInTheCurrentFolder)
{
    const auto previousFolder = std::filesystem::current_path();
    // The folder is changed only around the call, so the relative path resolves in the test
    // folder. It is restored before any assertion can return early.
    std::filesystem::current_path(folder.path());
    const auto result = createProcess("./ZelvaneLauncher.exe", "", 0);
    std::filesystem::current_path(previousFolder);
    ASSERT_EQ(result.error, "");
    ASSERT_NE(result.value.process, nullptr);
    ASSERT_NE(result.value.thread, nullptr);

    const auto call = waitForCall();
    // The record's argv leaves out the program's path, so an empty list means the path was the
    // only argument.
    EXPECT_EQ(call["argv"], nlohmann::json::array());
    EXPECT_EQ(call["cwd"], folder.path().string());
    EXPECT_EQ(call["pid"], result.value.process->id());
}

TEST_F(ProcessTest, QuotedTokenReachesTheProgramAsOneArgument)
{
    const std::string arguments = R"(-LauncherSessionToken="a \"b\" c\\d\\" -GWSIPAddr="127.0.0.1")";
    const auto result = createProcess(program.string(), arguments, 0);
    ASSERT_EQ(result.error, "");

    const auto call = waitForCall();
    EXPECT_EQ(call["argv"], (nlohmann::json{R"(-LauncherSessionToken=a "b" c\\d\)", "-GWSIPAddr=127.0.0.1"}));
    EXPECT_FALSE(call["sessionLeader"]);
    EXPECT_EQ(call["stdio"], (nlohmann::json{streamTarget(0), streamTarget(1), streamTarget(2)}));
}

TEST_F(ProcessTest, DetachedProgramRunsInASessionOfItsOwnWithoutStreams)
{
    // DETACHED_PROCESS must give a new session and /dev/null streams, with the other flag passed
    // alongside.
    const auto result = createProcess(program.string(), "x", DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT);
    ASSERT_EQ(result.error, "");

    const auto call = waitForCall();
    EXPECT_EQ(call["argv"], nlohmann::json{"x"});
    EXPECT_TRUE(call["sessionLeader"]);
    EXPECT_EQ(call["stdio"], (nlohmann::json{"/dev/null", "/dev/null", "/dev/null"}));
}

// Starts the fake program after this process has set and changed variables, and ends this
// process with 0 when the program got the environment that this process started with, but
// the desktop's start-up ID; with 1, saying what it got, otherwise.
[[noreturn]] void startAProgramAndExitWithWhetherItGotTheStartEnvironment()
{
    // Failure is the default. The block ends before std::exit, which runs no destructors of
    // locals, so the temporary folder is still removed.
    int code = 1;
    {
        const testing::TemporaryFolder folder;
        const std::filesystem::path program = folder / "ZelvaneLauncher.exe";
        std::filesystem::copy_file(testing::fakeProgram, program);
        const std::string path = std::getenv("PATH");
        setenv("ZELVANE_SET_AFTER_START", "1", 1);
        setenv("PATH", ("/changed/after/start:" + path).c_str(), 1);
        const auto result = createProcess(program.string(), "", 0);
        const auto calls = testing::waitForLines(program.string() + ".calls", 1);
        const auto expected = testing::startEnvironmentWithoutStartUpIdOf(getpid());
        if (result.error.empty() && calls.size() == 1 && nlohmann::json::parse(calls[0])["environment"] == expected) {
            code = 0;
        } else {
            std::cerr << result.error << " " << calls.size() << " starts, the first: "
                      << (calls.empty() ? "" : calls[0]) << "\nexpected: " << nlohmann::json(expected).dump();
        }
    }
    std::exit(code);
}

// A variable that this process set, or changed, after it started reaches no program it starts,
// and neither does the desktop's start-up ID, as GTK takes it out of the environment when it
// opens the display. The death test's process starts with the ID, as a launcher that the
// desktop starts does.
TEST(ProcessDeathTest, ProgramGetsTheEnvironmentThisProcessStartedWithButItsStartUpId)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With the threadsafe style, the death test re-executes this binary, so variables set here are
    // part of its starting environment. They are unset afterwards to keep other tests unaffected.
    const auto startUpId = testing::withStartUpId({});
    for (const auto& [name, value] : startUpId) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    EXPECT_EXIT(startAProgramAndExitWithWhetherItGotTheStartEnvironment(), ::testing::ExitedWithCode(0), "");
    for (const auto& [name, value] : startUpId) {
        unsetenv(name.c_str());
    }
}

TEST_F(ProcessTest, OnlyTheStandardStreamsAreInherited)
{
    // F_DUPFD copies stderr to the lowest free descriptor at or above 100, without close-on-exec.
    // It would reach the program unless createProcess closes extra descriptors. Its number stays
    // valid for the check after close.
    const int inheritable = fcntl(STDERR_FILENO, F_DUPFD, 100);
    ASSERT_GE(inheritable, 100);
    const auto result = createProcess(program.string(), "", 0);
    close(inheritable);
    ASSERT_EQ(result.error, "");

    const auto descriptors = waitForCall()["descriptors"].get<std::vector<int>>();
    EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), inheritable), 0);
    for (const int standardStream : {0, 1, 2}) {
        EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), standardStream), 1);
    }
}

TEST_F(ProcessTest, ProgramThatCannotStartGivesTheSystemErrorAndNoHandles)
{
    // A file with content but no execute permission. The bare name "true" must not be looked up in
    // PATH, so it fails like a missing file.
    std::ofstream(folder / "not-executable").put('x');
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {folder / "missing.exe", "Unable to create process. WinAPI Error: 2"},
        {"true", "Unable to create process. WinAPI Error: 2"},
        {folder / "not-executable", "Unable to create process. WinAPI Error: 13"},
    };
    for (const auto& [path, error] : cases) {
        for (const std::string arguments : {"", "-x"}) {
            const auto result = createProcess(path.string(), arguments, DETACHED_PROCESS);
            EXPECT_EQ(result.error, error) << path;
            EXPECT_EQ(result.value.process, nullptr);
            EXPECT_EQ(result.value.thread, nullptr);
        }
    }
}

TEST_F(ProcessTest, DroppingTheHandlesReapsTheProgramWhenItEnds)
{
    auto ended = createProcess(program.string(), "", 0);
    ASSERT_EQ(ended.error, "");
    const pid_t endedId = ended.value.process->id();
    waitForCall();
    // The ended program stays a zombie while its handles exist. Clearing them must reap it at
    // once, since the following check does not wait.
    ASSERT_TRUE(testing::waitUntil([&] { return isZombie(endedId); }));
    ended.value = {};
    EXPECT_TRUE(isGone(endedId));

    // A program still running when its handles are dropped must be reaped once it ends, so this
    // check waits.
    auto running = createProcess("/bin/sleep", "0.2", DETACHED_PROCESS);
    ASSERT_EQ(running.error, "");
    const pid_t runningId = running.value.process->id();
    running.value = {};
    EXPECT_TRUE(testing::waitUntil([&] { return isGone(runningId); }));
}

}
}
