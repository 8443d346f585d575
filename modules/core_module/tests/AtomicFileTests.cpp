/*
 * Tests writeFileAtomically and removeAtomicWriteTemporaries in a fresh temporary folder per test.
 * The tests cover content and mode after a write, failure steps and codes with the old bytes kept,
 * the no-replace option, clean-up of left-behind temporaries, and writers killed mid-write by a
 * child process or by strace. After each write the folder must hold only the target file, so no
 * temporary is left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/FileFaults.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"

namespace zelvane {
namespace {

using std::filesystem::perms;
using Step = AtomicWriteError::Step;

perms modeOf(const std::filesystem::path& file)
{
    // Only the permission bits, so comparisons ignore the file type.
    return std::filesystem::status(file).permissions() & perms::mask;
}

// Everything in the folder, so that a temporary file left behind shows.
std::vector<std::string> entriesOf(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted so that ElementsAre can check the names in a fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicFileTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    std::filesystem::path file = folder / "settings.toml";
};

TEST_F(AtomicFileTest, ReplacesTheWholeFileAndKeepsOrSetsItsMode)
{
    // With umask 022 a new file is expected at 0644; the old mask is put back at the end.
    const mode_t umask = ::umask(022);
    struct Case {
        const char* name;
        std::optional<perms> existingMode;
        std::optional<perms> requestedMode;
        perms expectedMode;
    };
    const std::vector<Case> cases = {
        {"new file", std::nullopt, std::nullopt, perms(0644)},
        {"existing file keeps its mode", perms(0640), std::nullopt, perms(0640)},
        {"requested mode replaces it", perms(0644), perms(0600), perms(0600)},
        {"requested mode on a new file", std::nullopt, perms(0600), perms(0600)},
    };
    for (const auto& [name, existingMode, requestedMode, expectedMode] : cases) {
        SCOPED_TRACE(name);
        std::filesystem::remove(file);
        if (existingMode) {
            // The old content is longer than "new", so any leftover tail would show in the read
            // below.
            testing::writeFile(file, "an older and longer content");
            std::filesystem::permissions(file, *existingMode);
        }
        EXPECT_EQ(writeFileAtomically(file, "new", {.mode = requestedMode}), std::nullopt);
        EXPECT_EQ(testing::readFile(file), "new");
        EXPECT_EQ(modeOf(file), expectedMode);
        EXPECT_THAT(entriesOf(folder.path()), ::testing::ElementsAre("settings.toml"));
    }
    ::umask(umask);
}

TEST_F(AtomicFileTest, FailedWriteLeavesTheOldBytesAndNoTemporaryFile)
{
    const std::string old = "[LauncherConfig]\r\nbP2PEnabled = true\r\n";
    // 1 MiB, so a size limit of half of it stops the write partway.
    const std::string large(1 << 20, 'x');
    struct Case {
        const char* name;
        std::function<std::optional<AtomicWriteError>()> write;
        Step step;
        std::errc error;
    };
    const std::vector<Case> cases = {
        {"full disk",
         [&] {
             // The limit lasts only for this write, so the failure is expected at the Write step
             // with file_too_large.
             testing::FileSizeLimit limit(large.size() / 2);
             return writeFileAtomically(file, large);
         },
         Step::Write, std::errc::file_too_large},
        {"folder not writable",
         [&] {
             // The folder is unwritable only inside this lambda, so creating the temporary fails
             // with permission_denied.
             testing::UnwritableFolder unwritable(folder.path());
             return writeFileAtomically(file, "new");
         },
         Step::Create, std::errc::permission_denied},
    };
    for (const auto& [name, write, step, error] : cases) {
        SCOPED_TRACE(name);
        testing::writeFile(file, old);
        const auto failure = write();
        ASSERT_NE(failure, std::nullopt);
        EXPECT_EQ(failure->step, step);
        EXPECT_EQ(failure->code, error);
        // The old bytes, CRLF line ends included, must stay exactly as written.
        EXPECT_EQ(testing::readFile(file), old);
        EXPECT_THAT(entriesOf(folder.path()), ::testing::ElementsAre("settings.toml"));
    }
}

TEST_F(AtomicFileTest, FolderInPlaceOfTheFileFailsAtTheRenameAndNamesTheStep)
{
    // A folder with content stands at the target path, so the rename cannot replace it and the
    // write fails at that step.
    std::filesystem::create_directories(file / "inside");

    const auto failure = writeFileAtomically(file, "new");

    ASSERT_NE(failure, std::nullopt);
    EXPECT_EQ(failure->step, Step::Rename);
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
    EXPECT_THAT(entriesOf(folder.path()), ::testing::ElementsAre("settings.toml"));
    EXPECT_THAT(failure->toException(file).what(), ::testing::HasSubstr("rename"));
}

TEST_F(AtomicFileTest, WithoutReplacingAnExistingFileStays)
{
    // replaceExisting false succeeds while no file exists yet.
    EXPECT_EQ(writeFileAtomically(file, "first", {.replaceExisting = false}), std::nullopt);
    const auto failure = writeFileAtomically(file, "second", {.replaceExisting = false});

    ASSERT_NE(failure, std::nullopt);
    EXPECT_EQ(failure->code, std::errc::file_exists);
    EXPECT_EQ(testing::readFile(file), "first");
    EXPECT_THAT(entriesOf(folder.path()), ::testing::ElementsAre("settings.toml"));
}

TEST_F(AtomicFileTest, TemporariesLeftByKilledWritesAreRemovedAndNothingElse)
{
    // Only names of the form settings.toml.tmp-<digits>-<digits> are expected to go: tmp-4242-7
    // and tmp-1-0 are removed. Names with empty or non-digit parts, another file's temporary and
    // settings.toml.old stay.
    for (const auto* name : {"settings.toml", "settings.toml.tmp-4242-7", "settings.toml.tmp-1-0",
                             "settings.toml.tmp-", "settings.toml.tmp-12-", "settings.toml.tmp-a-1",
                             "other.toml.tmp-1-2", "settings.toml.old"}) {
        testing::writeFile(folder / name, "content");
    }

    removeAtomicWriteTemporaries(file);

    EXPECT_THAT(entriesOf(folder.path()),
                ::testing::ElementsAre("other.toml.tmp-1-2", "settings.toml", "settings.toml.old",
                                       "settings.toml.tmp-", "settings.toml.tmp-12-", "settings.toml.tmp-a-1"));
}

// The writer is killed at random moments, so some kills fall between the temporary file's
// write and the rename: the file is always one of the two contents, whole.
TEST_F(AtomicFileTest, KilledWriterLeavesOneWholeContent)
{
    std::mt19937 random(std::random_device{}());
    // Kills land between 0 and 20 ms after the first content is in place, over 10 runs.
    std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
    for (int run = 0; run < 10; ++run) {
        testing::ChildProcess writer({ATOMIC_WRITE_PROGRAM, file.string()});
        ASSERT_EQ(writer.readLine(), "written");
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        writer.kill();

        const std::string content = testing::readFile(file);
        // The two contents differ in length, 1048576 'a' bytes against 1048577 'b' bytes, so a mix
        // or a cut shows in the size.
        EXPECT_TRUE(content == std::string(1 << 20, 'a') || content == std::string((1 << 20) + 1, 'b'))
            << "run " << run << ": " << content.size() << " bytes";
    }
}

// strace kills the writer on entering its second rename, so the kill falls exactly between the
// temporary file's write and its rename: the first content stays whole, and what the killed write
// left beside it is removed by the clean-up.
TEST_F(AtomicFileTest, WriterKilledBeforeItsRenameLeavesTheOldFileWhole)
{
    // -f follows child processes and -o /dev/null throws the trace away, so only the injected kill
    // matters.
    const auto result = testing::runProgram(
        testing::straceProgram, {"-qq", "-f", "-o", "/dev/null", "-e", "trace=rename", "-e",
                            "inject=rename:signal=SIGKILL:when=2", ATOMIC_WRITE_PROGRAM, file.string()},
        folder.path());

    // A run ended by SIGKILL is reported as 128 plus the signal number.
    EXPECT_EQ(result.exitCode, 128 + SIGKILL);
    EXPECT_EQ(testing::readFile(file), std::string(1 << 20, 'a'));
    // The target and one temporary left by the killed write.
    ASSERT_EQ(entriesOf(folder.path()).size(), 2u);
    removeAtomicWriteTemporaries(file);
    EXPECT_THAT(entriesOf(folder.path()), ::testing::ElementsAre("settings.toml"));
}

}
}
