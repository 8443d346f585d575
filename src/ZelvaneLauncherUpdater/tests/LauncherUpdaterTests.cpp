#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "UpdateJournal.h"
#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"
#include "zelvane/testing/XvfbDisplay.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::readFile;
using testing::straceProgram;
using testing::writeFile;

constexpr const char* boxCaption = "Zelvane Launcher Updater";
constexpr const char* copyBoxText = "Error: Unable to copy update files. Aborting application.";

// Every folder ("<folder>"), symbolic link, FIFO and file (its bytes) below `root` by relative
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
        } else if (walk->is_fifo()) {
            tree[relative.string()] = "<fifo>";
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

    // `tag` reaches the fake launcher that this run starts.
    testing::ProgramResult runUpdater(const std::string& boxLogName = "boxes", const std::string& tag = "") const
    {
        return testing::runProgram(ZELVANE_LAUNCHER_UPDATER_PROGRAM, {}, folder(), environment(boxLogName, tag));
    }

    // Runs the updater under strace, which kills it with SIGKILL on entering
    // its `occurrence`th call of `systemCall`, before the call takes effect.
    // The exit code is 137 when it was killed; its own when it made fewer such calls.
    testing::ProgramResult runUpdaterKilledAt(const std::string& systemCall, int occurrence) const
    {
        const std::string injection = "inject=" + systemCall + ":signal=SIGKILL:when=" + std::to_string(occurrence);
        return runUpdaterUnderStrace({"-o", "/dev/null", "-e", "trace=" + systemCall, "-e", injection}, "killed run");
    }

    // Runs the updater under strace, which fails its `systemCall`s on `path` with `error`.
    testing::ProgramResult runUpdaterFailingAt(
        const std::string& systemCall, const fs::path& path, const std::string& error) const
    {
        const std::string injection = "inject=" + systemCall + ":error=" + error;
        return runUpdaterUnderStrace(
            {"-o", "/dev/null", "-P", path.string(), "-e", "trace=" + systemCall, "-e", injection}, "failing run");
    }

    // Runs the updater under strace, which writes the `systemCalls` it makes to
    // `trace`, the paths of file descriptors included.
    testing::ProgramResult runUpdaterTraced(const std::string& systemCalls, const fs::path& trace) const
    {
        return runUpdaterUnderStrace({"-y", "-o", trace.string(), "-e", "trace=" + systemCalls}, "traced run");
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

    testing::ProgramResult runUpdaterUnderStrace(std::vector<std::string> options, const std::string& tag) const
    {
        auto traced = environment("boxes", tag);
        // In a sanitized build LeakSanitizer would trace the program at its end, which strace already does.
        const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
        traced["ASAN_OPTIONS"] = std::string(sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0";
        options.insert(options.begin(), "-qq");
        options.push_back(ZELVANE_LAUNCHER_UPDATER_PROGRAM);
        return testing::runProgram(straceProgram, options, folder(), traced);
    }

    std::map<std::string, std::string> environment(const std::string& boxLogName, const std::string& tag) const
    {
        return {{"ZELVANE_MESSAGE_BOX_LOG", boxLog(boxLogName).string()}, {"ZELVANE_FAKE_TAG", tag}};
    }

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
    fs::create_symlink("kept.txt", installation / "linked.txt");
    writeFile(installation / "self_update/existing.txt", "new");
    writeFile(installation / "self_update/linked.txt", "replaces the link, not its target");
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
            {"linked.txt", "replaces the link, not its target"},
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

// The log message for an update entry that is neither a regular file nor a folder.
std::function<std::string(const Installation&)> notRegularEntry(const std::string& name)
{
    return [name](const Installation&) {
        return "Unable to copy update files. Aborting application. File:./self_update/" + name +
            ". Err: Not a regular file or folder";
    };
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
        {"a symbolic link to a file of the update",
            [](const Installation& installation) {
                writeUpdateBeforeTheFailure(installation);
                writeFile(installation / "self_update/sub/b.txt", "new");
                fs::create_symlink("sub/b.txt", installation / "self_update/z_link");
            },
            notRegularEntry("z_link")},
        {"a symbolic link to a file outside the installation",
            [](const Installation& installation) {
                writeUpdateBeforeTheFailure(installation);
                writeFile(installation.folder().parent_path() / "outside.txt", "outside");
                fs::create_symlink(installation.folder().parent_path() / "outside.txt",
                    installation / "self_update/z_link");
            },
            notRegularEntry("z_link")},
        {"a dangling symbolic link",
            [](const Installation& installation) {
                writeUpdateBeforeTheFailure(installation);
                fs::create_symlink("missing-target", installation / "self_update/z_link");
            },
            notRegularEntry("z_link")},
        {"a symbolic link to a folder",
            [](const Installation& installation) {
                writeUpdateBeforeTheFailure(installation);
                fs::create_symlink("c_folder", installation / "self_update/z_link");
            },
            notRegularEntry("z_link")},
        {"a FIFO",
            [](const Installation& installation) {
                writeUpdateBeforeTheFailure(installation);
                ASSERT_EQ(mkfifo((installation / "self_update/z_fifo").c_str(), 0644), 0);
            },
            notRegularEntry("z_fifo")},
        {"a journal that is not one",
            [](const Installation& installation) {
                writeUpdateBeforeTheFailure(installation);
                writeFile(installation / "self_update_journal.txt", "replaced ../../outside.txt\n");
            },
            [](const Installation& installation) {
                return "Unable to copy update files. Aborting application. File:" +
                    (installation / "self_update_journal.txt").string() + ". Err: Not an update journal";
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
        const auto outside = installation.folder().parent_path() / "outside.txt";
        EXPECT_TRUE(!fs::exists(outside) || readFile(outside) == "outside");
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

// A journal left at the end would have every start of the launcher hand the update over again:
// the program says so and starts no launcher.
TEST(LauncherUpdaterProgram, JournalThatCannotBeRemovedAtTheEndIsReportedAndNoLauncherStarts)
{
    Installation installation;
    writeFile(installation / "existing.txt", "old");
    writeFile(installation / "self_update/existing.txt", "new");
    const auto journal = installation / "self_update_journal.txt";

    EXPECT_EQ(installation.runUpdaterFailingAt("unlink", journal, "EPERM").exitCode, 1);

    EXPECT_EQ(readFile(installation / "existing.txt"), "new");
    EXPECT_FALSE(fs::exists(installation / "self_update"));
    EXPECT_THAT(installation.boxes(), ::testing::ElementsAre(box(boxCaption,
        "Error: Unable to remove update files. Please delete " + journal.string() + " manually.")));
    EXPECT_THAT(installation.logMessages(),
        ::testing::ElementsAre("Unable to remove the update journal. Aborting application. File:" + journal.string() +
            ". Err: " + std::make_error_code(std::errc::operation_not_permitted).message()));
    EXPECT_FALSE(installation.launcherStarted());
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

// The box on a display is GTK's dialog, which stays until it is answered; GTK is loaded for it
// at run time.
TEST(LauncherUpdaterProgram, OnADisplayTheBoxIsADialogThatWaitsForItsAnswer)
{
    Installation installation;
    writeFile(installation / "log", "a file where the log folder belongs");
    const testing::XvfbDisplay display;
    const fs::path empty = installation / "empty.png";
    display.screenshot(empty);

    testing::ChildProcessOptions options;
    options.environment = {{"DISPLAY", display.display()}};
    options.workingFolder = installation.folder();
    options.outputFile = installation / "output.txt";
    testing::ChildProcess updater({ZELVANE_LAUNCHER_UPDATER_PROGRAM}, options);
    const fs::path shown = installation / "shown.png";
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            display.screenshot(shown);
            return readFile(shown) != readFile(empty);
        },
        30s));
    EXPECT_FALSE(updater.waitFor(0ms).has_value()) << "the box waits for its answer";
    EXPECT_EQ(readFile(options.outputFile), "") << "nothing went to standard error instead";
}

// An update with every kind of change: files replaced at the top and in a
// folder, files added beside them and in new folders, and the updater itself,
// which is never copied.
const Tree oldFiles = {{"replaced.txt", "old top"}, {"sub/replaced.txt", "old in sub"}, {"kept.txt", "kept"}};
const Tree newFiles = {{"replaced.txt", "new top"}, {"sub/replaced.txt", "new in sub"}, {"added.txt", "added"},
    {"new/deeper/added.txt", "added deeper"}};

void writeEveryKindOfChange(const Installation& installation)
{
    for (const auto& [path, content] : oldFiles) {
        writeFile(installation / path, content);
    }
    for (const auto& [path, content] : newFiles) {
        writeFile(installation / "self_update" / path, content);
    }
    writeFile(installation / "self_update/ZelvaneLauncherUpdater.exe", "updater");
}

// The installation once the update is in: every name that is neither an old
// nor a new file (the journal, a temporary or a backup name) would show.
Tree updatedTree()
{
    Tree tree = oldFiles;
    for (const auto& [path, content] : newFiles) {
        tree[path] = content;
    }
    for (const auto* folder : {"sub", "new", "new/deeper"}) {
        tree[folder] = "<folder>";
    }
    return tree;
}

// At every instant each destination holds its old or its new bytes: a replaced
// file is never absent, an added one is absent or whole.
void expectEveryFileOldOrNew(const Installation& installation)
{
    for (const auto& [path, content] : updatedTree()) {
        if (content == "<folder>") {
            continue;
        }
        const auto file = installation / path;
        const auto old = oldFiles.find(path);
        if (old == oldFiles.end() && !fs::exists(file)) {
            continue;
        }
        ASSERT_TRUE(fs::is_regular_file(file)) << path;
        EXPECT_THAT(readFile(file), ::testing::AnyOf(content, old == oldFiles.end() ? content : old->second)) << path;
    }
}

// The starts of the fake launcher by the runs with `tag`, once one is recorded.
size_t launcherStartsTagged(const Installation& installation, const std::string& tag)
{
    size_t starts = 0;
    testing::waitUntil([&] {
        starts = 0;
        const auto calls = installation / "ZelvaneLauncher.exe.calls";
        for (const auto& start : fs::exists(calls) ? testing::readJsonLines<json>(calls) : std::vector<json>{}) {
            starts += start.value("tag", "") == tag ? 1 : 0;
        }
        return starts > 0;
    });
    return starts;
}

// clone3 is the start of a thread or a process; the last one starts the
// launcher, once the update folder and the journal are gone: the update is
// whole then, and the next run has nothing to do.
TEST(LauncherUpdaterFaults, KilledAtAnyFileChangeOrProcessStartTheUpdaterLosesNothingAndTheNextRunFinishes)
{
    ASSERT_TRUE(fs::exists(straceProgram)) << "scripts/install-deps.sh installs strace";
    int injectedRuns = 0;
    for (const std::string systemCall : {"rename", "link", "unlink", "unlinkat", "rmdir", "mkdir", "clone3"}) {
        int occurrence = 1;
        for (;; ++occurrence) {
            SCOPED_TRACE(systemCall + " #" + std::to_string(occurrence));
            Installation installation;
            writeEveryKindOfChange(installation);

            const int killedExitCode = installation.runUpdaterKilledAt(systemCall, occurrence).exitCode;
            if (killedExitCode != 128 + SIGKILL) {
                EXPECT_EQ(killedExitCode, 0) << "the run that made fewer such calls ends as usual";
                break;
            }
            ++injectedRuns;
            expectEveryFileOldOrNew(installation);
            if (!fs::exists(installation / "self_update") && !fs::exists(installation / "self_update_journal.txt")) {
                EXPECT_EQ(treeOf(installation.folder()), updatedTree());
                continue;
            }

            EXPECT_EQ(installation.runUpdater("boxes", "next run").exitCode, 0);
            EXPECT_EQ(treeOf(installation.folder()), updatedTree());
            EXPECT_THAT(installation.boxes(), ::testing::IsEmpty());
            EXPECT_EQ(launcherStartsTagged(installation, "next run"), 1u);
        }
        EXPECT_GT(occurrence, 1) << systemCall << " was never injected";
    }
    std::cout << injectedRuns << " runs killed and finished by the next run\n";
}

// The launcher is put in place before every other file, before those whose names sort first
// too: from then on the program that a player starts is the new one, which has the update
// finished.
TEST(LauncherUpdaterFaults, TheLauncherIsTheFirstFilePutInPlace)
{
    Installation installation;
    writeEveryKindOfChange(installation);
    writeFile(installation / "Assets.pak", "old assets");
    writeFile(installation / "self_update/Assets.pak", "new assets");
    writeFile(installation / "self_update/ZelvaneLauncher.exe", "new launcher");

    // The journal's rename, the launcher's, then the next file's.
    ASSERT_EQ(installation.runUpdaterKilledAt("rename", 3).exitCode, 128 + SIGKILL);

    EXPECT_EQ(readFile(installation / "ZelvaneLauncher.exe"), "new launcher");
    EXPECT_EQ(readFile(installation / "Assets.pak"), "old assets");
    for (const auto& [path, content] : oldFiles) {
        EXPECT_EQ(readFile(installation / path), content) << path;
    }
}

// A copy cut short whose update folder is gone since cannot be carried on: the installation is
// put back as it was and the journal goes, so that the launcher's next start runs as usual.
TEST(LauncherUpdaterFaults, ACopyCutShortWhoseUpdateFolderIsGoneIsPutBackAsItWas)
{
    Installation installation;
    writeEveryKindOfChange(installation);
    ASSERT_EQ(installation.runUpdaterKilledAt("rename", 4).exitCode, 128 + SIGKILL);
    fs::remove_all(installation / "self_update");

    EXPECT_EQ(installation.runUpdater().exitCode, 1);

    Tree before = oldFiles;
    before["sub"] = "<folder>";
    EXPECT_EQ(treeOf(installation.folder()), before);
    EXPECT_THAT(installation.boxes(), ::testing::ElementsAre(box(boxCaption, copyBoxText)));
    EXPECT_FALSE(installation.launcherStarted());
}

// Writes `text` to a file of /proc/self.
bool writeProcessFile(const char* name, const std::string& text)
{
    const int fd = open((std::string("/proc/self/") + name).c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        close(fd);
    }
    return written;
}

// Gives this process a mount namespace of its own. Without the right to do
// that (not root), it first enters a user namespace of its own, where it has
// that right and keeps its user and group ids.
bool enterOwnMountNamespace()
{
    if (unshare(CLONE_NEWNS) == 0) {
        return true;
    }
    const auto user = std::to_string(getuid());
    const auto group = std::to_string(getgid());
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeProcessFile("uid_map", user + " " + user + " 1") &&
        writeProcessFile("setgroups", "deny") && writeProcessFile("gid_map", group + " " + group + " 1");
}

// A system call that strace wrote and that succeeded: its name and its paths,
// those of the file descriptors too.
struct TracedCall {
    std::string name;
    std::vector<std::string> paths;
};

std::vector<TracedCall> readTrace(const fs::path& trace)
{
    static const std::regex path(R"re("([^"]*)"|<([^>]*)>)re");
    std::vector<TracedCall> calls;
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" = -1 ") != std::string::npos || line.find('(') == std::string::npos) {
            continue;
        }
        TracedCall call{line.substr(0, line.find('(')), {}};
        for (auto match = std::sregex_iterator(line.begin(), line.end(), path); match != std::sregex_iterator();
             ++match) {
            call.paths.push_back((*match)[1].matched ? (*match)[1].str() : (*match)[2].str());
        }
        calls.push_back(call);
    }
    return calls;
}

// The path a traced call acts on: its last path, taken relative to the folder
// of the descriptor before it (the *at calls) or to the working folder.
fs::path targetOf(const TracedCall& call, const fs::path& workingFolder)
{
    const fs::path last = call.paths.back();
    const bool fromDescriptor = call.name.ends_with("at") && call.paths.size() > 1;
    const fs::path base = fromDescriptor ? fs::path(call.paths[call.paths.size() - 2]) : workingFolder;
    return (base / last).lexically_normal();
}

bool isWithin(const fs::path& path, const fs::path& folder)
{
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

TEST(LauncherUpdaterProgram, FlushesEveryFileAndFolderItChangesBeforeTheUpdateFolderGoes)
{
    ASSERT_TRUE(fs::exists(straceProgram)) << "scripts/install-deps.sh installs strace";
    Installation installation;
    writeEveryKindOfChange(installation);
    const auto trace = installation.folder().parent_path() / "trace.txt";

    ASSERT_EQ(installation.runUpdaterTraced("fsync,rename,link,mkdir,unlink,unlinkat,rmdir", trace).exitCode, 0);

    std::set<fs::path> flushed;
    std::set<fs::path> foldersToFlush;
    bool updateFolderRemoved = false;
    for (const auto& call : readTrace(trace)) {
        ASSERT_FALSE(call.paths.empty()) << call.name;
        const auto target = targetOf(call, installation.folder());
        if (call.name == "fsync") {
            flushed.insert(target);
            foldersToFlush.erase(target);
        } else if (call.name == "rename" || call.name == "link" || call.name == "mkdir") {
            const fs::path source = call.paths[0];
            EXPECT_TRUE(call.name != "rename" || flushed.contains(source)) << "renamed unflushed: " << source;
            foldersToFlush.insert(target.parent_path());
        } else if (isWithin(target, installation / "self_update")) {
            updateFolderRemoved = true;
            break;
        }
    }
    EXPECT_TRUE(updateFolderRemoved);
    EXPECT_THAT(foldersToFlush, ::testing::IsEmpty());
}

// A file system of `bytes` over `folder`, mounted in a mount namespace of this
// test process's own: the programs it starts see it, nothing else does, and
// nothing stays mounted when the process ends.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& folder, size_t bytes) : folder(folder)
    {
        mounted = enterOwnMountNamespace() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted) {
            umount2(folder.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return mounted; }

    // Fills the file system with `fillerName` until `bytes` are left free.
    void leaveFree(const fs::path& fillerName, size_t bytes) const
    {
        struct statvfs status {};
        ASSERT_EQ(statvfs(folder.c_str(), &status), 0);
        const size_t free = status.f_bavail * status.f_frsize;
        ASSERT_GT(free, bytes);
        writeFile(folder / fillerName, std::string(free - bytes, 'f'));
    }

private:
    fs::path folder;
    bool mounted = false;
};

TEST(LauncherUpdaterProgram, FullDiskLeavesTheInstallationAsItWasAndSaysSo)
{
    Installation installation;
    const SmallFileSystem disk(installation.folder(), 8 << 20);
    if (!disk.isMounted()) {
        GTEST_SKIP() << "no small file system can be mounted here (needs CAP_SYS_ADMIN or user namespaces)";
    }
    fs::copy_file(testing::fakeProgram, installation / "ZelvaneLauncher.exe");
    constexpr size_t fileSize = 64 << 10;
    for (const auto* name : {"a_first.bin", "b_second.bin"}) {
        writeFile(installation / name, std::string(fileSize, 'o'));
    }
    for (const auto* name : {"a_first.bin", "b_second.bin", "c_third.bin"}) {
        writeFile(installation / "self_update" / name, std::string(fileSize, 'n'));
    }
    // Room for the journal and the first file, not for the second.
    disk.leaveFree("filler.bin", fileSize + fileSize / 2);
    const auto before = treeOf(installation.folder());

    EXPECT_EQ(installation.runUpdater().exitCode, 1);

    expectGaveUp(installation, before, box(boxCaption, copyBoxText),
        "Unable to copy update files. Aborting application. File:./self_update/b_second.bin. Err: " +
            std::make_error_code(std::errc::no_space_on_device).message());
}

TEST(UpdateJournal, ReadsBackWhatItWritesWhateverBytesThePathsHold)
{
    UpdateJournal journal;
    journal.state = UpdateJournal::State::Installed;
    journal.createdFolders = {"sub", "sub/back\\slash"};
    journal.files = {{"sub/line\nend.txt", true}, {"\xC3\xA9 \xFF.txt", false}, {"plain.txt", true}};

    const auto read = parseUpdateJournal(formatUpdateJournal(journal));

    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->state, journal.state);
    EXPECT_EQ(read->createdFolders, journal.createdFolders);
    ASSERT_EQ(read->files.size(), journal.files.size());
    for (size_t i = 0; i < journal.files.size(); ++i) {
        EXPECT_EQ(read->files[i].path, journal.files[i].path);
        EXPECT_EQ(read->files[i].replacesExisting, journal.files[i].replacesExisting);
    }
}

TEST(UpdateJournal, TextThatIsNoJournalOrNamesAPathOutsideTheInstallationIsRefused)
{
    const std::string start = "zelvane-self-update-journal 1\nstate copying\n";
    for (const std::string& text : {std::string(), std::string("zelvane-self-update-journal 1\n"),
             std::string("zelvane-self-update-journal 2\nstate copying\n"),
             std::string("zelvane-self-update-journal 1\nstate unknown\n"), start + "moved a.txt\n",
             start + "replaced\n", start + "added \n", start + "replaced ../outside.txt\n",
             start + "replaced /etc/hostname\n", start + "added sub/../../outside.txt\n", start + "folder ./sub\n",
             start + "added bad\\escape\n"}) {
        EXPECT_FALSE(parseUpdateJournal(text).has_value()) << text;
    }
}
}
}
