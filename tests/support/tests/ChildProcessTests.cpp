#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"

namespace zelvane::testing {
namespace {

// Whether the process runs: it exists and is not a zombie that its new parent has yet to reap.
bool running(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter follows the command name's closing parenthesis and a space.
    const auto nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] != 'Z';
}

// What follows `prefix` in the first line of the program's output that starts with it; empty
// when no such line came.
std::string textAfter(ChildProcess& program, const std::string& prefix)
{
    while (const auto line = program.readLine(std::chrono::seconds(30))) {
        if (line->starts_with(prefix)) {
            return line->substr(prefix.size());
        }
    }
    return "";
}

TEST(ChildProcessTest, ATestEndedByASignalEndsTheProgramsItStartedAndTheirs)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ChildProcess test({waitingTestProgram});
        const std::string started = textAfter(test, "started ");
        pid_t shell = 0;
        pid_t program = 0;
        std::istringstream(started) >> shell >> program;
        ASSERT_TRUE(shell > 0 && program > 0 && running(shell) && running(program)) << started;

        kill(test.id(), signal);
        EXPECT_EQ(test.waitFor(std::chrono::seconds(10)), 128 + signal);
        EXPECT_TRUE(waitUntil([&] { return !running(shell) && !running(program); })) << signal;
    }
}

}
}
