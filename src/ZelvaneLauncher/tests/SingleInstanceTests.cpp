/*
 * Checks that the launcher refuses to start while a named mutex of its own, or the self-updater's,
 * is held. Each test holds the mutex itself, runs the launcher with --help, and reads the message
 * boxes from the run's box log. Once the mutex is released at the end of its block, a further run
 * succeeds.
 */
#include <gtest/gtest.h>

#include "LauncherRun.h"
#include "zelvane/Utility/NamedMutex.h"

namespace zelvane {
namespace {

TEST(SingleInstanceTest, ASecondLauncherShowsTheOneInstanceBoxAndEndsWithOne)
{
    testing::LauncherRun launcher;
    {
        // The handle lives to the end of this inner block, so the launcher started inside it meets
        // a held name. Leaving the block frees the name for the last run below.
        const auto running = createNamedMutex("Zelvane_Launcher");
        ASSERT_EQ(running.error, "");
        const auto result = launcher.run({"--help"});
        EXPECT_EQ(result.exitCode, 1);
        // The refusal comes before --help has printed anything.
        EXPECT_EQ(result.standardOutput, "");
    }
    const auto boxes = testing::readJsonLines(launcher.messageBoxLog());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], "Zelvane Launcher");
    EXPECT_EQ(boxes[0]["message"], "Error: Only one instance of Zelvane Launcher can exist. Aborting application.");
    EXPECT_EQ(launcher.run({"--help"}).exitCode, 0) << "the launcher runs again once the first has ended";
}

TEST(SingleInstanceTest, TheLauncherDoesNotRunBesideTheSelfUpdater)
{
    testing::LauncherRun launcher;
    {
        const auto updater = createNamedMutex("Zelvane_LauncherUpdater");
        ASSERT_EQ(updater.error, "");
        // The box is checked after the block, once the test's own mutex is released.
        EXPECT_EQ(launcher.run({"--help"}).exitCode, 1);
    }
    const auto boxes = testing::readJsonLines(launcher.messageBoxLog());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["message"],
              "Error: Zelvane Launcher can't run together with Zelvane Launcher Updater. Please allow Zelvane "
              "Launcher Updater to finish it's work. Aborting application.");
    EXPECT_EQ(launcher.run({"--help"}).exitCode, 0);
    // After a successful run, the launcher's own mutex must be free again.
    EXPECT_FALSE(isNamedMutexHeld("Zelvane_Launcher")) << "the launcher released its mutex on the way out";
}

}
}
