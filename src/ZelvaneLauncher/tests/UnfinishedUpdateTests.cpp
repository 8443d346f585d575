/*
 * Tests how the launcher acts when its folder holds a self-update journal. A plain start, with no
 * arguments or only --lp, hands the update to the self-updater and exits 0. A start that cannot
 * hand it over, or that carries a command or --help, exits 1 with a box or a message on standard
 * error, and leaves the journal, data file and outputs as they were. startLauncher prepares each
 * folder with the journal, the data file, the fake self-updater and an optional held mutex, then
 * makes one run. Files that are no unfinished journal change nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "LauncherRun.h"
#include "zelvane/Utility/NamedMutex.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The journal each Start writes unless it gives another. The tests compare the file with it
// afterwards to show that the launcher left it alone.
constexpr const char* journalText = "zelvane-self-update-journal 1\nstate copying\nreplaced data.bin\n";

// A start of the launcher in a folder that holds a self-update's journal, beside the fake
// program in the place of the self-updater, which records its starts.
struct Start {
    // Label for SCOPED_TRACE, so that a failing case in a loop names itself.
    const char* name;
    std::vector<std::string> arguments;
    std::string journal = journalText;
    // When false, nothing is copied to ZelvaneLauncherUpdater.exe, so starting the self-updater
    // fails. The refusal below expects ENOENT in its box.
    bool updaterInPlace = true;
    // A mutex name that startLauncher holds for the whole run, standing for another launcher or
    // the self-updater.
    std::optional<std::string> heldMutex = std::nullopt;
};

struct Outcome {
    int exitCode;
    std::string standardError;
    std::vector<json> boxes;
};

fs::path folderOf(const testing::LauncherRun& launcher)
{
    // The folder with "." and links resolved, as it appears in the fake self-updater's recorded
    // cwd and in the error text.
    return fs::canonical(launcher / ".");
}

Outcome startLauncher(const testing::LauncherRun& launcher, const Start& start)
{
    testing::writeFile(launcher / "self_update_journal.txt", start.journal);
    testing::writeFile(launcher / "data.bin", "the data file, of either release");
    if (start.updaterInPlace) {
        fs::copy_file(testing::fakeProgram, launcher / "ZelvaneLauncherUpdater.exe");
    }
    // Declared outside the if, so the mutex stays held across the run until startLauncher returns.
    std::optional<Win32Result<SharedNamedMutexHandle>> held;
    if (start.heldMutex) {
        held = createNamedMutex(*start.heldMutex);
        EXPECT_EQ(held->error, "");
    }
    const auto result = launcher.run(start.arguments);
    // The boxes are read after the run, from the box log the launcher wrote.
    return {result.exitCode, result.standardError, testing::readJsonLines<json>(launcher.messageBoxLog())};
}

TEST(UnfinishedUpdateTest, AWindowStartHandsTheUpdateOverToTheSelfUpdaterAndEnds)
{
    for (const Start& start : {Start{"no arguments", {}}, Start{"a log path", {"--lp", "other.log"}}}) {
        SCOPED_TRACE(start.name);
        const testing::LauncherRun launcher;
        const Outcome outcome = startLauncher(launcher, start);

        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
        EXPECT_TRUE(outcome.boxes.empty());
        // Waits for the call record, which the separately started program may write after the
        // launcher has already returned.
        const auto starts = testing::waitForLines(launcher / "ZelvaneLauncherUpdater.exe.calls", 1);
        ASSERT_EQ(starts.size(), 1u);
        const json call = json::parse(starts[0]);
        EXPECT_EQ(call["argv"], json::array());
        EXPECT_EQ(call["cwd"], folderOf(launcher).string());
        // The self-updater is started as the leader of a session of its own.
        EXPECT_EQ(call["sessionLeader"], true);
        EXPECT_FALSE(isNamedMutexHeld("Zelvane_Launcher")) << "the launcher ended, as the self-updater waits for";
        EXPECT_EQ(testing::readFile(launcher / "self_update_journal.txt"), journalText)
            << "the update is the self-updater's";
        // No log folder and no other.log means the launcher's own start never ran, even with --lp
        // given.
        EXPECT_FALSE(fs::exists(launcher / "log")) << "nothing of the launcher's own ran";
        EXPECT_FALSE(fs::exists(launcher / "other.log"));
    }
}

TEST(UnfinishedUpdateTest, AStartThatCannotHandTheUpdateOverEndsWithItsBoxOrMessageAndTouchesNothing)
{
    struct Refusal {
        Start start;
        std::string box;
        std::string standardError;
    };
    // A refusal with a box expects exactly that box. One with an empty box expects no box, and a
    // standard-error message that names the folder and holds its own text.
    const std::vector<Refusal> refusals = {
        {{"no self-updater in place", {}, journalText, false},
         "Error: Unable to launch ZelvaneLauncherUpdater.exe to finish the update of Zelvane Launcher. Unable to "
         "create process. WinAPI Error: " +
             std::to_string(ENOENT) + ". Aborting application.",
         ""},
        {{"another launcher runs", {}, journalText, true, "Zelvane_Launcher"},
         "Error: Only one instance of Zelvane Launcher can exist. Aborting application.", ""},
        {{"the self-updater runs", {}, journalText, true, "Zelvane_LauncherUpdater"},
         "Error: Zelvane Launcher can't run together with Zelvane Launcher Updater. Please allow Zelvane Launcher "
         "Updater to finish it's work. Aborting application.",
         ""},
        {{"a release tool", {"generate-launcher-file-info", "-i", "release", "-o", "info.json", "--url", "http://x"}},
         "", "is unfinished. Start ZelvaneLauncher.exe without a command to finish it; until then no command runs."},
        {{"help", {"--help"}}, "", "is unfinished."},
        {{"a command line that is wrong", {"--no-such-option"}}, "", "is unfinished."},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.start.name);
        const testing::LauncherRun launcher;
        // Gives the release tool a real input folder, so its refusal comes from the journal and
        // not from missing input.
        testing::writeFile(launcher / "release/a.bin", "a");
        const Outcome outcome = startLauncher(launcher, refusal.start);

        EXPECT_EQ(outcome.exitCode, 1);
        if (refusal.box.empty()) {
            EXPECT_TRUE(outcome.boxes.empty());
            EXPECT_NE(outcome.standardError.find("Error: The self-update of Zelvane Launcher in " +
                                                 folderOf(launcher).string() + " is unfinished."),
                      std::string::npos)
                << outcome.standardError;
            EXPECT_NE(outcome.standardError.find(refusal.standardError), std::string::npos) << outcome.standardError;
        } else {
            ASSERT_EQ(outcome.boxes.size(), 1u);
            EXPECT_EQ(outcome.boxes[0]["title"], "Zelvane Launcher");
            EXPECT_EQ(outcome.boxes[0]["message"], refusal.box);
        }
        EXPECT_FALSE(fs::exists(launcher / "ZelvaneLauncherUpdater.exe.calls")) << "no self-updater started";
        EXPECT_EQ(testing::readFile(launcher / "self_update_journal.txt"), journalText);
        EXPECT_EQ(testing::readFile(launcher / "data.bin"), "the data file, of either release");
        // The release tool's output file was never written.
        EXPECT_FALSE(fs::exists(launcher / "info.json"));
        EXPECT_FALSE(fs::exists(launcher / "log"));
    }
}

TEST(UnfinishedUpdateTest, AFileThatIsNoJournalChangesNoStart)
{
    // Three files that are no unfinished journal: an empty one, one whose replaced file lies
    // outside the folder, and one in state finished. Each must let --help run normally with exit
    // code 0.
    for (const std::string journal : {"", "zelvane-self-update-journal 1\nstate copying\nreplaced ../outside\n",
                                      "zelvane-self-update-journal 1\nstate finished\n"}) {
        const testing::LauncherRun launcher;
        const Outcome outcome = startLauncher(launcher, {"a file that is no journal", {"--help"}, journal});
        EXPECT_EQ(outcome.exitCode, 0) << journal;
        EXPECT_TRUE(outcome.boxes.empty());
        EXPECT_FALSE(fs::exists(launcher / "ZelvaneLauncherUpdater.exe.calls"));
        // The launcher neither deleted nor rewrote the file.
        EXPECT_EQ(testing::readFile(launcher / "self_update_journal.txt"), journal);
    }
}

}
}
