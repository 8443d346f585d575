/*
 * Checks that a test ended by SIGTERM, SIGINT or SIGHUP exits with 128 plus the signal, and that
 * the shell and the program it started end too. textAfter finds the line starting with "started "
 * on which the test prints their two process ids.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <string>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"

namespace zelvane::testing {
namespace {

// What follows `prefix` in the first line of the program's output that starts with it; empty
// when no such line came.
std::string textAfter(ChildProcess& program, const std::string& prefix)
{
    // The search stops at the first readLine that gives no line, and the result is then empty.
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
        // "started 123 456" gives shell 123 and program 456; a line that does not parse leaves
        // zeros, which the assertion rejects.
        std::istringstream(started) >> shell >> program;
        ASSERT_TRUE(shell > 0 && program > 0 && processRuns(shell) && processRuns(program)) << started;

        kill(test.id(), signal);
        // For example, SIGTERM (15) gives 143.
        EXPECT_EQ(test.waitFor(std::chrono::seconds(10)), 128 + signal);
        EXPECT_TRUE(waitUntil([&] { return !processRuns(shell) && !processRuns(program); })) << signal;
    }
}

}
}
