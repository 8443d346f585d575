#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::readFile;
using testing::writeFile;

constexpr const char* boxCaption = "Zelvane Launcher Updater";
constexpr const char* copyBoxText = "Error: Unable to copy update files. Aborting application.";

// Every folder ("<folder>"), symbolic link and file (its bytes) below `root` by relative
// path, apart from the fake launcher with its record of its starts (no test
// updates it) and the updater's log.
using Tree = std::map<std::string, std::string>;

Tree treeOf(const fs::path& root)
{
    Tree tree;
    for (auto walk = fs::recursive_directory_iterator(root); walk != fs::recursive_directory_iterator(); ++walk) {
        const auto relative = walk->path().lexically_relative(root);
        if (*relative.begin() == "log" || relative == "ZelvaneLauncher.exe" ||
            relative == "ZelvaneLauncher.exe.calls") {
            walk.disable_recursion_pending();
            continue;
        }
        if (walk->is_symlink()) {
            tree[relative.string()] = "<link to " + fs::read_symlink(walk->path()).string() + ">";
        } else {
            tree[relative.string()] = walk->is_directory() ? "<folder>" : readFile(walk->path());
        }
    }
    return tree;
}

json box(const std::string& title, const std::string& message)
{
    return {{"title", title}, {"message", message}};
}

// A temporary installation folder with the fake launcher in place, where the
// real updater runs.
class Installation {
public:
    Installation()
    {
        fs::create_directories(folder());
        fs::copy_file(testing::fakeProgram, folder() / "ZelvaneLauncher.exe");
    }

    const fs::path& folder() const { return root; }
    fs::path operator/(const fs::path& relative) const { return folder() / relative; }

    testing::ProgramResult runUpdater(const std::string& boxLogName = "boxes") const
    {
        return testing::runProgram(
            ZELVANE_LAUNCHER_UPDATER_PROGRAM, {}, folder(), {{"ZELVANE_MESSAGE_BOX_LOG", boxLog(boxLogName).string()}});
    }

    std::vector<json> boxes(const std::string& boxLogName = "boxes") const { return testing::readJsonLines<json>(boxLog(boxLogName)); }

    // The messages of the updater's log, after checking what every record of it carries.
    std::vector<std::string> logMessages() const
    {
        std::vector<std::string> messages;
        for (const auto& record : testing::readJsonLines<json>(folder() / "log" / "self_updater_log.txt")) {
            EXPECT_EQ(record["level"], "error");
            EXPECT_EQ(record["category"], "Zelvane::LauncherUpdater");
            EXPECT_EQ(record["engineID"], "Zelvane_Engine");
            EXPECT_THAT(record["line"].get<std::string>(), ::testing::StartsWith("main.cpp:"));
            messages.push_back(record["message"]);
        }
        return messages;
    }

    // The starts of the fake launcher; it records them itself after the
    // detached start, so this waits for `expected` of them.
    std::vector<json> launcherStarts(size_t expected = 1) const
    {
        std::vector<json> starts;
        for (const auto& line : testing::waitForLines(folder() / "ZelvaneLauncher.exe.calls", expected)) {
            starts.push_back(json::parse(line));
        }
        return starts;
    }

    bool launcherStarted() const { return fs::exists(folder() / "ZelvaneLauncher.exe.calls"); }

private:
    fs::path boxLog(const std::string& name) const { return temporary / (name + ".jsonl"); }

    testing::TemporaryFolder temporary;
    const fs::path root = fs::canonical(temporary.path()) / "install";
};

// Holds the launcher's mutex from another process, as a running launcher does.
class RunningLauncher {
public:
    explicit RunningLauncher(std::chrono::milliseconds duration)
        : holder({testing::mutexHolderProgram, "Zelvane_Launcher", std::to_string(duration.count())})
    {
        EXPECT_EQ(holder.readLine(), "held");
    }

private:
    testing::ChildProcess holder;
};

void expectStartedOnce(const Installation& installation)
{
    const auto starts = installation.launcherStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["argv"], json::array());
    EXPECT_EQ(starts[0]["cwd"], installation.folder().string());
    EXPECT_EQ(starts[0]["sessionLeader"], true);
}

// The end of a run that went well: no box, and the launcher started once.
void expectStartedWithoutBoxes(const Installation& installation, const std::string& boxLogName = "boxes")
{
    EXPECT_THAT(installation.boxes(boxLogName), ::testing::IsEmpty());
    expectStartedOnce(installation);
}

// The end of a run that gave up: the installation as it was `before`, the one
// box and log record, and no launcher started.
void expectGaveUp(const Installation& installation, const Tree& before, const json& expectedBox,
    const std::string& expectedLogMessage)
{
    EXPECT_EQ(treeOf(installation.folder()), before);
    EXPECT_THAT(installation.boxes(), ::testing::ElementsAre(expectedBox));
    EXPECT_THAT(installation.logMessages(), ::testing::ElementsAre(expectedLogMessage));
    EXPECT_FALSE(installation.launcherStarted());
}

TEST(LauncherUpdaterProgram, InstallsTheUpdateRemovesItsFolderAndStartsTheLauncher)
{
    Installation installation;
    writeFile(installation / "ZelvaneLauncherUpdater.exe", "updater put in place by the launcher");
    writeFile(installation / "existing.txt", "old");
    writeFile(installation / "kept.txt", "not in the update");
    writeFile(installation / "self_update/existing.txt", "new");
    writeFile(installation / "self_update/sub/deeper/added.txt", "added");
    writeFile(installation / "self_update/ZelvaneLauncherUpdater.exe", "updater from the update");
    writeFile(installation / "self_update/sub/ZelvaneLauncherUpdater.exe", "nested updater");
    fs::create_directories(installation / "self_update/empty");

    const auto result = installation.runUpdater();

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(treeOf(installation.folder()),
        (Tree{
            {"ZelvaneLauncherUpdater.exe", "updater put in place by the launcher"},
            {"existing.txt", "new"},
            {"kept.txt", "not in the update"},
            {"sub", "<folder>"},
            {"sub/deeper", "<folder>"},
            {"sub/deeper/added.txt", "added"},
        }));
    EXPECT_TRUE(fs::exists(installation / "log/self_updater_log.txt"));
    EXPECT_THAT(installation.logMessages(), ::testing::IsEmpty());
    expectStartedWithoutBoxes(installation);
}

TEST(LauncherUpdaterProgram, UpdateHoldingOnlyTheUpdaterCopiesNothingAndStartsTheLauncher)
{
    Installation installation;
    writeFile(installation / "ZelvaneLauncherUpdater.exe", "updater");
    writeFile(installation / "self_update/ZelvaneLauncherUpdater.exe", "updater");
    const auto before = treeOf(installation.folder());

    EXPECT_EQ(installation.runUpdater().exitCode, 0);

    auto expected = before;
    expected.erase("self_update");
    expected.erase("self_update/ZelvaneLauncherUpdater.exe");
    EXPECT_EQ(treeOf(installation.folder()), expected);
    expectStartedWithoutBoxes(installation);
}

TEST(LauncherUpdaterProgram, CopiesOnlyAfterTheLauncherHasEnded)
{
    Installation installation;
    writeFile(installation / "existing.txt", "old");
    writeFile(installation / "self_update/existing.txt", "new");
    RunningLauncher launcher(3000ms);

    auto updater = std::async(std::launch::async, [&] { return installation.runUpdater(); });

    // The launcher holds its mutex for at least 2 more seconds: nothing may change meanwhile.
    EXPECT_FALSE(testing::waitUntil(
        [&] { return readFile(installation / "existing.txt") != "old" || installation.launcherStarted(); }, 2s));
    EXPECT_EQ(updater.get().exitCode, 0);
    EXPECT_EQ(readFile(installation / "existing.txt"), "new");
    expectStartedWithoutBoxes(installation);
}

TEST(LauncherUpdaterProgram, GivesUpWhenTheLauncherStillRunsAtTheTenthProbe)
{
    Installation installation;
    writeFile(installation / "existing.txt", "old");
    writeFile(installation / "self_update/existing.txt", "new");
    const auto before = treeOf(installation.folder());
    RunningLauncher launcher(30000ms);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(installation.runUpdater().exitCode, 1);

    // 10 probes with 9 sleeps of a second between them.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 9s);
    const std::string message =
        "Unable to start ZelvaneLauncherUpdater while ZelvaneLauncher is already running. Aborting application.";
    expectGaveUp(installation, before, box("ZelvaneLauncherUpdater", "Error: " + message), message);
}

TEST(LauncherUpdaterProgram, SecondInstanceEndsWhileTheFirstWaitsAndGoesOn)
{
    Installation installation;
    writeFile(installation / "self_update/added.txt", "added");
    RunningLauncher launcher(2500ms);

    auto first = std::async(std::launch::async, [&] { return installation.runUpdater("first"); });
    // The first instance takes its own mutex right after opening its log.
    ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(installation / "log/self_updater_log.txt"); }));
    std::this_thread::sleep_for(300ms);

    EXPECT_EQ(installation.runUpdater("second").exitCode, 1);
    const std::string message = "Only one instance of LauncherUpdater can work. Aborting application.";
    EXPECT_THAT(installation.boxes("second"), ::testing::ElementsAre(box(boxCaption, "Error: " + message)));

    EXPECT_EQ(first.get().exitCode, 0);
    EXPECT_THAT(installation.logMessages(), ::testing::ElementsAre(message));
    EXPECT_EQ(readFile(installation / "added.txt"), "added");
    expectStartedWithoutBoxes(installation, "first");
}

// Files that are placed before the failing one: a new file, a replaced file
// and a file in a new folder, so that undoing each of them is seen.
void writeUpdateBeforeTheFailure(const Installation& installation)
{
    writeFile(installation / "b_existing.txt", "old");
    writeFile(installation / "self_update/a_added.txt", "added");
    writeFile(installation / "self_update/b_existing.txt", "new");
    writeFile(installation / "self_update/c_folder/inner/added.txt", "added");
}

TEST(LauncherUpdaterProgram, FailedCopyLeavesTheInstallationAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(const Installation&)> prepare;
        std::function<std::string(const Installation&)> logMessage;
    };
    const std::vector<Case> cases = {
        {"a file where a destination folder must be created",
            [](const Installation& installation) {
                writeUpdateBeforeTheFailure(installation);
                writeFile(installation / "z_blocked", "a file, not a folder");
                writeFile(installation / "self_update/z_blocked/file.txt", "new");
            },
            [](const Installation& installation) {
                return "Unable to create directory. Aborting application. Director:" +
                    (installation / "z_blocked").string() +
                    ". Err: " + std::make_error_code(std::errc::not_a_directory).message();
            }},
        {"a non-empty folder where a destination file must be written",
            [](const Installation& installation) {
                writeUpdateBeforeTheFailure(installation);
                writeFile(installation / "z_blocked/inner.txt", "in the way");
                writeFile(installation / "self_update/z_blocked", "new");
            },
            [](const Installation&) {
                return "Unable to copy update files. Aborting application. File:./self_update/z_blocked. Err: " +
                    std::make_error_code(std::errc::is_a_directory).message();
            }},
        {"an update file that is a dangling symbolic link",
            [](const Installation& installation) {
                writeUpdateBeforeTheFailure(installation);
                fs::create_symlink("missing-target", installation / "self_update/z_link");
            },
            [](const Installation&) {
                return "Unable to copy update files. Aborting application. File:./self_update/z_link. Err: " +
                    std::make_error_code(std::errc::no_such_file_or_directory).message();
            }},
        {"no update folder", [](const Installation& installation) { writeFile(installation / "existing.txt", "old"); },
            [](const Installation&) {
                return "Unable to copy update files. Aborting application. File:./self_update. Err: " +
                    std::make_error_code(std::errc::no_such_file_or_directory).message();
            }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Installation installation;
        testCase.prepare(installation);
        const auto before = treeOf(installation.folder());

        EXPECT_EQ(installation.runUpdater().exitCode, 1);

        expectGaveUp(installation, before, box(boxCaption, copyBoxText), testCase.logMessage(installation));
    }
}

// Marks a file immutable, which stops even root from removing it, and clears
// the mark again at the end.
class ImmutableFile {
public:
    explicit ImmutableFile(const fs::path& file) : file(file) { marked = setImmutable(true); }
    ~ImmutableFile()
    {
        if (marked) {
            setImmutable(false);
        }
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool isMarked() const { return marked; }

private:
    bool setImmutable(bool immutable) const
    {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool changed = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        changed = changed && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return changed;
    }

    fs::path file;
    bool marked = false;
};

TEST(LauncherUpdaterProgram, UpdateFolderThatCannotBeRemovedIsReportedAndTheLauncherStillStarts)
{
    Installation installation;
    writeFile(installation / "self_update/locked.txt", "new");
    const ImmutableFile locked(installation / "self_update/locked.txt");
    if (!locked.isMarked()) {
        GTEST_SKIP() << "files cannot be made immutable here (needs CAP_LINUX_IMMUTABLE and ext4 or similar)";
    }

    EXPECT_EQ(installation.runUpdater().exitCode, 0);

    EXPECT_EQ(readFile(installation / "locked.txt"), "new");
    EXPECT_THAT(installation.boxes(),
        ::testing::ElementsAre(box(boxCaption,
            "Error: Unable to remove update files. Please delete " + (installation / "self_update").string() +
                " manually.")));
    EXPECT_THAT(installation.logMessages(), ::testing::IsEmpty());
    expectStartedOnce(installation);
}

TEST(LauncherUpdaterProgram, LauncherThatCannotBeStartedIsReported)
{
    Installation installation;
    fs::remove(installation / "ZelvaneLauncher.exe");
    writeFile(installation / "self_update/added.txt", "added");

    EXPECT_EQ(installation.runUpdater().exitCode, 1);

    const std::string message =
        "Unable to launch ZelvaneLauncher.exe.Unable to create process. WinAPI Error: " + std::to_string(ENOENT);
    EXPECT_THAT(installation.boxes(), ::testing::ElementsAre(box(boxCaption, "Error: " + message)));
    EXPECT_THAT(installation.logMessages(), ::testing::ElementsAre(message));
    EXPECT_EQ(readFile(installation / "added.txt"), "added");
    EXPECT_FALSE(fs::exists(installation / "self_update"));
}

TEST(LauncherUpdaterProgram, LogThatCannotBeOpenedStopsBeforeAnythingIsTouched)
{
    Installation installation;
    writeFile(installation / "log", "a file where the log folder belongs");
    writeFile(installation / "self_update/added.txt", "added");
    const auto before = treeOf(installation.folder());

    EXPECT_EQ(installation.runUpdater().exitCode, 1);

    const auto boxes = installation.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], boxCaption);
    EXPECT_THAT(boxes[0]["message"].get<std::string>(),
        ::testing::StartsWith("Error: Unable to open the log file ./log/self_updater_log.txt."));
    EXPECT_EQ(treeOf(installation.folder()), before);
    EXPECT_FALSE(installation.launcherStarted());
}

}
}
