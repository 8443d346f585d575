#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LauncherWindow.h"
#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/ProcessWindowWatch.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"
#include "zelvane/testing/XvfbDisplay.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* launcherName = "ZelvaneLauncher.exe";
constexpr const char* updaterName = "ZelvaneLauncherUpdater.exe";
constexpr const char* frontName = "libsciter.so";
constexpr const char* backendName = "libsciter_webkit.so";
constexpr const char* dataName = "data.bin";
constexpr const char* journalName = "self_update_journal.txt";

// File name -> bytes.
using Files = std::map<std::string, std::string>;

std::string pseudoRandomBytes(const std::string& seed, std::size_t size)
{
    std::seed_seq sequence(seed.begin(), seed.end());
    std::mt19937 generator(sequence);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

// The files of a release of the launcher: the programs of this build (the loopback launcher, whose
// endpoints answer nothing without the tests' services) with the release's name appended to each,
// so that the files of two releases tell apart, and a data file of 4 MiB of its own. `standIns`
// give other programs in the place of some (an engine library of another release).
Files releaseFiles(const std::string& name, const std::map<std::string, fs::path>& standIns = {})
{
    const fs::path launcherFolder = fs::path(ZELVANE_LAUNCHER_PROGRAM).parent_path();
    const std::map<std::string, fs::path> built = {{launcherName, ZELVANE_LAUNCHER_PROGRAM},
                                                   {updaterName, ZELVANE_LAUNCHER_UPDATER_PROGRAM},
                                                   {frontName, launcherFolder / frontName},
                                                   {backendName, launcherFolder / backendName}};
    Files files;
    for (const auto& [program, path] : built) {
        const auto standIn = standIns.find(program);
        files[program] = testing::readFile(standIn == standIns.end() ? path : standIn->second) + name;
    }
    files[dataName] = pseudoRandomBytes(name, 4 << 20);
    return files;
}

// A release's files in a folder of their own, from which installations link them: the
// self-updater only ever puts other files in their place, so the bytes stay.
class Release {
public:
    Release(const fs::path& folder, std::string name, Files files)
        : folder(folder), releaseName(std::move(name)), releaseFiles(std::move(files))
    {
        for (const auto& [file, bytes] : releaseFiles) {
            testing::writeFile(folder / file, bytes);
            fs::permissions(folder / file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
        }
    }

    const std::string& name() const { return releaseName; }
    const Files& files() const { return releaseFiles; }
    void link(const std::string& file, const fs::path& destination) const
    {
        fs::create_directories(destination.parent_path());
        fs::create_hard_link(folder / file, destination);
    }

private:
    fs::path folder;
    std::string releaseName;
    Files releaseFiles;
};

// The release whose file of this name has `bytes`, else what the bytes are not.
std::string releaseOf(const fs::path& path, const std::string& bytes, const Release& old, const Release& update)
{
    for (const Release* release : {&old, &update}) {
        const auto file = release->files().find(path.filename().string());
        if (file != release->files().end() && file->second == bytes) {
            return release->name();
        }
    }
    return "no release's (" + std::to_string(bytes.size()) + " bytes)";
}

// The text of a file that may be missing, for a failure's message.
std::string textOf(const fs::path& file)
{
    return fs::exists(file) ? testing::readFile(file) : "";
}

// The processes that run the program at `path`, whether or not it was replaced since they started.
std::vector<pid_t> processesRunning(const fs::path& path)
{
    std::vector<pid_t> processes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        std::error_code unreadable;
        std::string program = fs::read_symlink(entry.path() / "exe", unreadable).string();
        if (program.ends_with(" (deleted)")) {
            program.resize(program.size() - std::string(" (deleted)").size());
        }
        if (!unreadable && program == path.string() && testing::processRuns(std::stoi(name))) {
            processes.push_back(std::stoi(name));
        }
    }
    return processes;
}

// An installation folder of `old`, whose update folder holds `update`, with the self-updater of
// `update` in place, as the self-updater page leaves them; the launcher runs there on an X
// display without the services, as a player runs it.
class Installation {
public:
    Installation(const testing::XvfbDisplay& display, const Release& old, const Release& update)
        : display(display), old(old), update(update)
    {
        fs::create_directories(home);
        for (const auto& [file, bytes] : old.files()) {
            (file == updaterName ? update : old).link(file, folder / file);
        }
        for (const auto& [file, bytes] : update.files()) {
            update.link(file, folder / "self_update" / file);
        }
    }

    fs::path operator/(const fs::path& relative) const { return folder / relative; }

    // Puts every file of the update in place and removes the update folder, as a copy that ran
    // to its end does.
    void copyUpdateWhole()
    {
        for (const auto& [file, bytes] : update.files()) {
            fs::remove(folder / file);
            update.link(file, folder / file);
        }
        fs::remove_all(folder / "self_update");
    }

    // Runs the self-updater as the self-updater page starts it, killed with SIGKILL on entering its
    // `occurrence`th `systemCall`; whether it was killed, or ran to its end instead.
    bool runUpdaterKilledAt(const std::string& systemCall, int occurrence)
    {
        const auto result = testing::runProgram(testing::straceProgram,
                                                {"-qq", "-o", "/dev/null", "-e", "trace=" + systemCall, "-e",
                                                 "inject=" + systemCall + ":signal=SIGKILL:when=" +
                                                     std::to_string(occurrence),
                                                 (folder / updaterName).string()},
                                                folder, environment());
        const bool killed = result.exitCode == 128 + SIGKILL;
        if (!killed) {
            EXPECT_EQ(result.exitCode, 0) << "the run that made fewer such calls ends as usual";
        }
        return killed;
    }

    // The launcher started as the player starts it. When there is an update to finish, it hands
    // it over and ends; the self-updater finishes the update and starts the launcher again.
    void startAsPlayer()
    {
        testing::ChildProcessOptions options;
        options.environment = environment();
        options.workingFolder = folder;
        options.outputFile = home / "player.txt";
        player = std::make_unique<testing::ChildProcess>(std::vector<std::string>{(folder / launcherName).string()},
                                                         options);
    }

    // Waits until a launcher of the installation shows its window: the player's own, or, when it
    // `handedOver` the update, the one that the self-updater started. Then every file of the
    // installation is of `expected`, there is no journal, backup or temporary name and no update
    // folder left but the one of an update that was not begun, and the launcher that runs is of
    // `expected`. The launcher is ended then.
    void expectLauncherOfReleaseRuns(const Release& expected, bool handedOver)
    {
        const auto revealed = watch.waitForAnyReveal(60s);
        ASSERT_TRUE(revealed) << "no launcher shows its window; the self-updater's log: "
                              << textOf(folder / "log/self_updater_log.txt")
                              << "; the player's launcher's output: " << textOf(home / "player.txt");
        const pid_t launcher = *revealed;
        if (handedOver && player) {
            EXPECT_NE(launcher, player->id());
            EXPECT_EQ(player->waitFor(5s), 0) << "the player's launcher hands the update over and ends";
        } else if (player) {
            EXPECT_EQ(launcher, player->id());
        }
        EXPECT_TRUE(testing::waitUntil([&] { return processesRunning(folder / updaterName).empty(); }));
        EXPECT_EQ(processesRunning(folder / launcherName), std::vector<pid_t>{launcher});

        expectFilesOf(expected);
        EXPECT_EQ(releaseOf(launcherName, testing::readFile("/proc/" + std::to_string(launcher) + "/exe"), old, update),
                  expected.name())
            << "the launcher that runs";
        EXPECT_EQ(textOf(home / "message_boxes.jsonl"), "");
        end(launcher);
    }

    // The installation of `expected` whole, as the listing of every file below it tells.
    void expectFilesOf(const Release& expected) const
    {
        std::map<std::string, std::string> releases;
        for (const auto& [file, bytes] : expected.files()) {
            releases[file] = file == updaterName ? update.name() : expected.name();
        }
        if (&expected == &old) {
            for (const auto& [file, bytes] : update.files()) {
                releases["self_update/" + file] = update.name();
            }
        }
        EXPECT_EQ(installedReleases(), releases);
    }

private:
    std::map<std::string, std::string> environment() const
    {
        auto variables = testing::launcherRunEnvironment(home);
        variables.insert({{"DISPLAY", display.display()}, {"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}});
        return variables;
    }

    // Which release each file below the installation is of, by relative path, but the files
    // that the launcher writes there itself (its log, settings and crash reports).
    std::map<std::string, std::string> installedReleases() const
    {
        std::map<std::string, std::string> releases;
        for (auto walk = fs::recursive_directory_iterator(folder); walk != fs::recursive_directory_iterator();
             ++walk) {
            const auto relative = walk->path().lexically_relative(folder);
            const std::string top = relative.begin()->string();
            if (top == "log" || top == "config" || top == "external") {
                walk.disable_recursion_pending();
            } else if (!walk->is_directory()) {
                releases[relative.string()] = releaseOf(relative, testing::readFile(walk->path()), old, update);
            }
        }
        return releases;
    }

    // Ends the launcher as the desktop session's end does, and waits until its processes are gone.
    void end(pid_t launcher)
    {
        ::kill(launcher, SIGTERM);
        EXPECT_TRUE(testing::waitUntil([&] { return testing::runningProcessesOfGroup(launcher).empty(); }, 30s));
    }

    const testing::XvfbDisplay& display;
    const Release& old;
    const Release& update;
    testing::TemporaryFolder work;
    const fs::path folder = fs::canonical(work.path()) / "install";
    const fs::path home = fs::canonical(work.path()) / "home";
    testing::ProcessWindowWatch watch{display.display()};
    std::unique_ptr<testing::ChildProcess> player;
};

// The folder of the two releases of an update and the display, which the cuts of a test share.
class SelfUpdateCutTest : public ::testing::TestWithParam<const char*> {
protected:
    testing::TemporaryFolder releases;
    testing::XvfbDisplay display;
};

TEST_P(SelfUpdateCutTest, AfterACutAnywhereTheNextStartRunsALauncherOfOneWholeRelease)
{
    const Release old(releases / "old", "22.2.3", releaseFiles("22.2.3"));
    const Release update(releases / "update", "22.2.4", releaseFiles("22.2.4"));
    const std::string systemCall = GetParam();
    int occurrence = 1;
    for (bool killed = true; killed; ++occurrence) {
        SCOPED_TRACE(systemCall + " #" + std::to_string(occurrence));
        Installation installation(display, old, update);

        killed = installation.runUpdaterKilledAt(systemCall, occurrence);
        // From the journal on the update is the new release's.
        const bool begun = !killed || fs::exists(installation / journalName);
        if (killed) {
            installation.startAsPlayer();
        }
        installation.expectLauncherOfReleaseRuns(begun ? update : old, begun);
    }
    EXPECT_GT(occurrence, 2) << systemCall << " was never injected";
}

INSTANTIATE_TEST_SUITE_P(EachFileChange, SelfUpdateCutTest, ::testing::Values("rename", "link", "unlink"),
                         [](const auto& systemCall) { return std::string(systemCall.param); });

// The launcher of the update is in place, the engine front of the old release, whose table is of
// another version, not yet: the launcher would end at once loading it.
TEST(SelfUpdateFinishTest, AnUpdateCutBetweenTheLauncherAndAnEngineOfAnotherVersionIsFinished)
{
    const testing::TemporaryFolder releases;
    const testing::XvfbDisplay display;
    const Release old(releases / "old", "22.2.3",
                      releaseFiles("22.2.3", {{frontName, ZELVANE_ENGINE_FRONT_OF_ANOTHER_VERSION},
                                              {backendName, ZELVANE_WINDOW_BACKEND_OF_ANOTHER_RELEASE}}));
    const Release update(releases / "update", "22.2.4", releaseFiles("22.2.4"));
    Installation installation(display, old, update);

    // The journal's rename, the launcher's, the data file's; then the front's.
    ASSERT_TRUE(installation.runUpdaterKilledAt("rename", 4));
    ASSERT_EQ(testing::readFile(installation / launcherName), update.files().at(launcherName));
    ASSERT_EQ(testing::readFile(installation / frontName), old.files().at(frontName));

    installation.startAsPlayer();
    installation.expectLauncherOfReleaseRuns(update, true);
}

// An update whose files were all in place, left with the journal that the self-updater of
// earlier releases kept until the launcher was started.
TEST(SelfUpdateFinishTest, AJournalOfACompleteCopyIsCleanedUpByTheNextStart)
{
    const testing::TemporaryFolder releases;
    const testing::XvfbDisplay display;
    const Release old(releases / "old", "22.2.3", releaseFiles("22.2.3"));
    const Release update(releases / "update", "22.2.4", releaseFiles("22.2.4"));
    Installation installation(display, old, update);
    installation.copyUpdateWhole();
    testing::writeFile(installation / journalName, "zelvane-self-update-journal 1\nstate launch-pending\n");

    installation.startAsPlayer();
    installation.expectLauncherOfReleaseRuns(update, true);
}

}
}
