/*
 * Tests the native self-updater page, called by method name the way page script calls it. Hashing
 * runs as a background job: startCalculatingFileHash starts it, isFileHashCalculationComplete is
 * polled until true, and getCalculatedFileHashJSON then gives the result or error as JSON text.
 * Other tests cover the file information JSON round trip, preparing the update folder, and
 * refusing file paths that leave it. The fixture maps "/LauncherSelfUpdateDirectory" to a
 * temporary folder and captures the engine log into a file. A separate probe program, run in its
 * own installation folder, checks copying and starting the updater executable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sciter/SciterAsset.h"
#include "sciter/SciterText.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/UI/NativeSelfUpdaterPage.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"
#include "zelvane/testing/FileFaults.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LogCapture.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"
#include "ScriptValues.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::stringValue;
using testing::typeOf;
using testing::utf8TextOf;

// base64url of the SHA-256 digest of "hello".
constexpr const char* helloChecksum = "LPJNul-wow4m6DsqxbninhsWHlwfp0JecwQzYpOLmCQ";

// Every listed file claims 5 bytes and the checksum of "hello"; only the relative URLs vary. An
// empty list gives "files":[].
std::string launcherFileInfoJson(const std::vector<std::string>& fileRelativeURLs)
{
    nlohmann::json files = nlohmann::json::array();
    for (const auto& file : fileRelativeURLs) {
        files.push_back({{"fileRelativeURL", file}, {"totalBytes", 5}, {"checksum", helloChecksum}});
    }
    return nlohmann::json{{"availableVersion", "22.2.4"}, {"baseDownloadURL", "https://127.0.0.1/launcher"},
                          {"files", files}}
        .dump();
}

// Everything below `folder`, as paths relative to it.
std::vector<std::string> treeOf(const fs::path& folder)
{
    // Folders are listed as well as files, for example "ui" and then "ui/pages". Sorting makes the
    // comparison independent of directory iteration order. The iterator throws if `folder` does
    // not exist.
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        entries.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The page is called the way page script calls it: by method name through its passport.
class NativeSelfUpdaterPageTest : public ::testing::Test {
protected:
    // The constructor body runs after `page` is built, so the page must read this mapping when a
    // method is called. The remapping test below relies on that as well.
    NativeSelfUpdaterPageTest()
    {
        engine.getManager<VirtualFileSystemManager>()->mapPath("/LauncherSelfUpdateDirectory", updateDir);
    }

    // A failed call is reported with the method name but still returns the untouched result, so
    // the test carries on.
    sciter::Value call(std::string_view method, const std::vector<sciter::Value>& arguments = {})
    {
        sciter::Value result;
        EXPECT_TRUE(sciter::SciterCallAssetMethod(&page, method, arguments, &result)) << method;
        return result;
    }

    std::string hashResult() { return utf8TextOf(call("getCalculatedFileHashJSON")); }
    bool isComplete() { return page.isFileHashCalculationComplete(); }
    void startHash(const std::string& fileRelativeURL)
    {
        call("startCalculatingFileHash", {stringValue(fileRelativeURL)});
    }
    // Callers ASSERT on this, so a job that never completes within the helper's wait stops the
    // test.
    bool waitForHash()
    {
        return testing::waitUntil([this] { return isComplete(); });
    }

    // Members are built in declaration order: the folder first, since updateDir and the log path
    // derive from it, then the engine before the log capture and page that use it.
    testing::TemporaryFolder folder;
    fs::path updateDir = folder / "self_update";
    Engine engine{"ZelvaneLauncher"};
    testing::LogCapture log{*engine.getManager<Logger>(), folder / "log" / "log.txt"};
    NativeSelfUpdaterPage page{engine.getHandle()};
};

TEST_F(NativeSelfUpdaterPageTest, HashResultGoesFromNullToFileHashToEmptiedToError)
{
    // Before any start the result is JSON null and the job is not complete.
    EXPECT_EQ(hashResult(), "null");
    EXPECT_FALSE(isComplete());

    testing::writeFile(updateDir / "data" / "file.bin", "hello");
    startHash("data/file.bin");
    ASSERT_TRUE(waitForHash());
    EXPECT_EQ(hashResult(), std::string(R"({"fileHash":")") + helloChecksum + "\"}");

    // A status query that fails for another reason than "not found" reaches the script as
    // its error and leaves the earlier result emptied.
    const sciter::Value failed = call("startCalculatingFileHash", {stringValue(std::string(300, 'n'))});
    EXPECT_EQ(typeOf(failed), sciter::ValueType::ErrorString);
    EXPECT_THAT(utf8TextOf(failed), HasSubstr("status"));
    // After the failure the page reports not complete, and the result reads as an empty object
    // rather than null.
    EXPECT_FALSE(isComplete());
    EXPECT_EQ(hashResult(), "{}");

    // A missing file and a folder ("data", created by the earlier write) both complete at once
    // with "does not exist" and the full mapped path.
    for (const std::string missing : {"missing.bin", "data"}) {
        startHash(missing);
        EXPECT_TRUE(isComplete()) << missing;
        EXPECT_EQ(nlohmann::json::parse(hashResult()),
                  (nlohmann::json{{"error", "Downloaded file does not exist. " + (updateDir / missing).string()}}));
    }
}

TEST_F(NativeSelfUpdaterPageTest, StartWhileAJobRunsWaitsForItAndKeepsItsResultOut)
{
    // Large enough to be still hashing when the next request comes.
    testing::writeFile(updateDir / "large.bin", "");
    // resize_file pads the empty file with zero bytes, giving 64 MiB without writing any data.
    fs::resize_file(updateDir / "large.bin", 64 * 1024 * 1024);
    testing::writeFile(updateDir / "small.bin", "hello");

    // The second start comes while the large job is still running. The test expects it to wait for
    // that job, so the reported result is the missing file's error, not the large file's hash.
    startHash("large.bin");
    startHash("missing.bin");
    EXPECT_TRUE(isComplete());
    EXPECT_EQ(nlohmann::json::parse(hashResult()),
              (nlohmann::json{{"error", "Downloaded file does not exist. " + (updateDir / "missing.bin").string()}}));

    // The same with a second job that succeeds: the result is the hash of small.bin's "hello".
    startHash("large.bin");
    startHash("small.bin");
    ASSERT_TRUE(waitForHash());
    EXPECT_EQ(hashResult(), std::string(R"({"fileHash":")") + helloChecksum + "\"}");
}

TEST(NativeSelfUpdaterPageLifetimeTest, ReleasingThePageWhileAJobRunsJoinsTheJob)
{
    testing::TemporaryFolder folder;
    testing::writeFile(folder / "large.bin", "");
    fs::resize_file(folder / "large.bin", 64 * 1024 * 1024);
    Engine engine{"ZelvaneLauncher"};
    engine.getManager<VirtualFileSystemManager>()->mapPath("/LauncherSelfUpdateDirectory", folder.path());

    // The page starts with no references; addRef makes one. Release returning 0 means the last
    // reference is gone while the 64 MiB hash is still running.
    auto* page = new NativeSelfUpdaterPage(engine.getHandle());
    page->addRef();
    page->startCalculatingFileHash(u"large.bin");
    EXPECT_EQ(page->release(), 0);
}

TEST_F(NativeSelfUpdaterPageTest, FileInformationComesBackWithItsThreeKeysSorted)
{
    // The input has extra keys ("size", "publisher") in mixed order. The output keeps three
    // top-level keys and three keys per file, sorted alphabetically.
    call("setLauncherFileInfoJson",
         {stringValue(R"({"files":[{"totalBytes":5,"fileRelativeURL":"a.dll","checksum":"c","size":1}],)"
                      R"("publisher":"x","baseDownloadURL":"https://127.0.0.1/l","availableVersion":"22.2.4"})")});
    EXPECT_EQ(utf8TextOf(call("getLauncherFileInfoJson")),
              R"({"availableVersion":"22.2.4","baseDownloadURL":"https://127.0.0.1/l",)"
              R"("files":[{"checksum":"c","fileRelativeURL":"a.dll","totalBytes":5}]})");

    // Truncated JSON makes the call return an error string carrying the JSON library's parse_error
    // text.
    const sciter::Value malformed = call("setLauncherFileInfoJson", {stringValue(R"({"availableVersion": )")});
    EXPECT_EQ(typeOf(malformed), sciter::ValueType::ErrorString);
    EXPECT_THAT(utf8TextOf(malformed), HasSubstr("parse_error"));
}

TEST_F(NativeSelfUpdaterPageTest, PreparationEmptiesTheFolderAndCreatesTheFilesFolders)
{
    // The save folder is the mapped path in its native string form.
    EXPECT_EQ(utf8TextOf(call("getFileSaveDirectoryString")), updateDir.string());

    // The folder does not exist yet.
    page.setLauncherFileInfoJson(sciter::utf16FromUtf8(
        launcherFileInfoJson({"ZelvaneLauncher.exe", "ui/pages/login/page.html", "ui/pages/game/page.html",
                              "x/y.bin"})));
    // Only the parent folders of each file are created, not the files. A top-level file such as
    // ZelvaneLauncher.exe adds no folder, and "x/y.bin" adds just "x".
    EXPECT_TRUE(page.prepareSelfUpdateDirectory());
    EXPECT_THAT(treeOf(updateDir), ElementsAre("ui", "ui/pages", "ui/pages/game", "ui/pages/login", "x"));

    // The stale file stands in the way of the next preparation. With an empty file list, that
    // preparation leaves an existing but empty folder.
    testing::writeFile(updateDir / "ui" / "pages" / "login" / "page.html", "stale");
    page.setLauncherFileInfoJson(sciter::utf16FromUtf8(launcherFileInfoJson({})));
    const sciter::Value prepared = call("prepareSelfUpdateDirectory");
    std::int32_t answer = 0;
    // Through script the answer is a Bool value whose integer data is 1.
    EXPECT_EQ(typeOf(prepared), sciter::ValueType::Bool);
    EXPECT_EQ(sciter::ValueIntData(&prepared, &answer), sciter::ValueResult::Ok);
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(fs::is_directory(updateDir));
    EXPECT_TRUE(fs::is_empty(updateDir));
    EXPECT_TRUE(log.records().empty());
}

TEST_F(NativeSelfUpdaterPageTest, PreparationThatCannotRemoveOrCreateTheFolderLogsAndFails)
{
    // A plain file named "occupied" sits where a parent folder is expected, so removing
    // occupied/self_update fails. The parent "missing" is absent, so creating missing/self_update
    // fails.
    testing::writeFile(folder / "occupied", "a file where a folder should be");
    const struct {
        fs::path dir;
        std::string message;
    } cases[] = {
        {folder / "occupied" / "self_update", "Unable to remove self update directory: {}. Not a directory."},
        {folder / "missing" / "self_update", "Unable to create self update directory: {}. No such file or directory."},
    };
    page.setLauncherFileInfoJson(sciter::utf16FromUtf8(launcherFileInfoJson({"a/b.bin"})));
    std::vector<std::string> expected;
    for (const auto& testCase : cases) {
        // The folder is remapped between cases on the same page.
        engine.getManager<VirtualFileSystemManager>()->mapPath("/LauncherSelfUpdateDirectory", testCase.dir);
        EXPECT_FALSE(page.prepareSelfUpdateDirectory()) << testCase.dir;
        // fmt::runtime is needed because the format string is only known at run time. Its {}
        // becomes the folder path.
        expected.push_back(fmt::format(fmt::runtime(testCase.message), testCase.dir.string()));
    }
    const auto records = log.records();
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t index = 0; index < records.size(); ++index) {
        // Each failed preparation logs exactly one error record under the launcher's category, in
        // case order.
        EXPECT_EQ(records[index]["level"], "error");
        EXPECT_EQ(records[index]["category"], "ZelvaneLauncher");
        EXPECT_EQ(records[index]["message"], expected[index]);
    }
}

TEST_F(NativeSelfUpdaterPageTest, FilePathsThatLeaveTheUpdateFolderAreRefused)
{
    // outside.bin sits beside the update folder. Every bad path tries to reach it or leave the
    // folder: empty, absolute, "..", or either slash kind.
    testing::writeFile(folder / "outside.bin", "hello");
    const fs::path marker = updateDir / "kept.txt";
    const std::string outside = (folder / "outside.bin").string();
    const std::vector<std::string> badPaths = {
        "",
        outside,
        "/" + outside,
        "../outside.bin",
        "..",
        "data/../../outside.bin",
        "data/..",
        "..\\outside.bin",
        "data\\..\\..\\outside.bin",
        "\\outside.bin",
    };
    for (const auto& badPath : badPaths) {
        SCOPED_TRACE(badPath);
        // Hashing refuses the path as given and completes at once with the refusal as its error.
        startHash(badPath);
        EXPECT_TRUE(isComplete());
        EXPECT_EQ(nlohmann::json::parse(hashResult()),
                  (nlohmann::json{{"error", "File path leaves the update folder: " + badPath}}));

        // The marker is written again each round. A refused preparation must leave it in place, so
        // the path check has to come before the folder is emptied.
        testing::writeFile(marker, "kept");
        // "/x.bin" turns each bad path into a file path. "fine.bin" shows that one good entry does
        // not save the list.
        page.setLauncherFileInfoJson(sciter::utf16FromUtf8(launcherFileInfoJson({"fine.bin", badPath + "/x.bin"})));
        EXPECT_FALSE(page.prepareSelfUpdateDirectory());
        EXPECT_TRUE(fs::exists(marker));
    }
    EXPECT_THAT(treeOf(folder.path()), ::testing::Contains("outside.bin"));
    EXPECT_EQ(treeOf(folder / "self_update"), std::vector<std::string>{"kept.txt"});
    const auto messages = log.messages();
    // There is one log message per bad path, so only the refused preparations log, not the refused
    // hashes.
    ASSERT_EQ(messages.size(), badPaths.size());
    // Entry 3 is the "../outside.bin" case; its refusal is wrapped in the folder-creation message.
    EXPECT_EQ(messages[3], "Unable to create self update directory: " + updateDir.string() +
                               ". File path leaves the update folder: ../outside.bin/x.bin.");
}

// startSelfUpdaterExecutable runs in the probe program inside an installation folder of its own.
class SelfUpdaterStartTest : public ::testing::Test {
protected:
    // The probe runs with the install folder as its working directory and the log file as its only
    // argument. An environment variable tells it where to record message boxes as JSON lines.
    testing::ProgramResult runProbe()
    {
        return testing::runProgram(ZELVANE_SELF_UPDATER_START_PROBE, {logFile.string()}, installDir,
                                   {{"ZELVANE_MESSAGE_BOX_LOG", boxLog.string()}});
    }

    std::vector<nlohmann::json> boxes() const { return testing::readJsonLines<nlohmann::json>(boxLog); }

    testing::TemporaryFolder folder;
    fs::path installDir = folder / "install";
    // The updater is copied from self_update into the install folder, replacing any updater
    // already there.
    fs::path updaterSource = installDir / "self_update" / "ZelvaneLauncherUpdater.exe";
    fs::path updater = installDir / "ZelvaneLauncherUpdater.exe";
    fs::path boxLog = folder / "boxes.jsonl";
    fs::path logFile = folder / "log.txt";
};

TEST_F(SelfUpdaterStartTest, FailedCopyShowsTheBoxAndEndsTheProcess)
{
    // Each case arranges one way the copy can fail. The install folder and box log are rebuilt
    // before each case so cases do not leak into each other.
    const struct {
        const char* name;
        void (*arrange)(const fs::path& source, const fs::path& target);
    } cases[] = {
        {"source missing", [](const fs::path&, const fs::path&) {}},
        {"source is a folder", [](const fs::path& source, const fs::path&) { fs::create_directories(source); }},
        {"target is a folder",
         [](const fs::path& source, const fs::path& target) {
             fs::create_directories(target);
             // This writes a working program to the source itself, so only the folder at the
             // target path makes the copy fail.
             fs::copy_file(testing::fakeProgram, source.parent_path() / "ZelvaneLauncherUpdater.exe");
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(installDir);
        fs::remove(boxLog);
        fs::create_directories(updaterSource.parent_path());
        testCase.arrange(updaterSource, updater);

        // A ".calls" file next to the target would show the updater had run.
        EXPECT_EQ(runProbe().exitCode, 1);
        const auto shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]["title"], "Zelvane Launcher");
        EXPECT_EQ(shown[0]["message"],
                  "Error: Unable to copy ZelvaneLauncherUpdater.exe from ./self_update directory. "
                  "Aborting application.");
        EXPECT_FALSE(fs::exists(updater.string() + ".calls"));
    }
}

TEST_F(SelfUpdaterStartTest, CopiedUpdaterReplacesTheOldOneAndStartsDetached)
{
    fs::create_directories(updaterSource.parent_path());
    fs::copy_file(testing::fakeProgram, updaterSource);
    testing::writeFile(updater, "an older updater");

    EXPECT_EQ(runProbe().exitCode, 0);
    // The fake program records each run in "<path>.calls". The test waits for the line because the
    // updater is started detached and may write after the probe has exited.
    const auto calls = testing::waitForLines(updater.string() + ".calls", 1);
    ASSERT_EQ(calls.size(), 1u);
    const auto call = nlohmann::json::parse(calls[0]);
    // The updater gets no arguments, runs in the install folder, and leads its own session, so it
    // does not belong to the probe's session.
    EXPECT_EQ(call["argv"], nlohmann::json::array());
    EXPECT_EQ(call["cwd"], installDir.string());
    EXPECT_EQ(call["sessionLeader"], true);
    EXPECT_TRUE(boxes().empty());
}

// The probe inherits the file-size limit: a new updater larger than it cannot be written whole.
TEST_F(SelfUpdaterStartTest, CopyCutShortByAFullDiskKeepsTheOldUpdater)
{
    fs::create_directories(updaterSource.parent_path());
    fs::copy_file(testing::fakeProgram, updaterSource);
    testing::writeFile(updater, "an older updater");

    {
        // The limit is half the new updater's size and applies only inside this scope.
        testing::FileSizeLimit limit(fs::file_size(updaterSource) / 2);
        EXPECT_EQ(runProbe().exitCode, 1);
    }
    // The old updater's contents survive, and the tree shows that no partial or temporary file is
    // left beside it.
    EXPECT_EQ(testing::readFile(updater), "an older updater");
    EXPECT_EQ(treeOf(installDir), (std::vector<std::string>{"ZelvaneLauncherUpdater.exe", "self_update",
                                                            "self_update/ZelvaneLauncherUpdater.exe"}));
    ASSERT_EQ(boxes().size(), 1u);
}

TEST_F(SelfUpdaterStartTest, UpdaterThatDoesNotStartShowsTheBoxAndLogs)
{
    // Without execute permission the copy succeeds but starting the copied file fails.
    testing::writeFile(updaterSource, "not a program");
    fs::permissions(updaterSource, fs::perms::owner_read | fs::perms::owner_write);

    // Unlike a failed copy, a failed start ends the probe with code 0. The error goes to one box
    // and one log record, and the log adds the system error number.
    EXPECT_EQ(runProbe().exitCode, 0);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["title"], "ZelvaneLauncher");
    EXPECT_THAT(shown[0]["message"].get<std::string>(),
                ::testing::StartsWith("Error: Unable to launch ZelvaneLauncherUpdater.exe.Unable to create process."));
    const auto lines = testing::readLines(logFile);
    ASSERT_EQ(lines.size(), 1u);
    const auto record = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(record["level"], "error");
    EXPECT_EQ(record["category"], "Zelvane::LauncherUpdater");
    EXPECT_THAT(record["message"].get<std::string>(),
                ::testing::MatchesRegex("Unable to launch ZelvaneLauncherUpdater\\.exe\\.Unable to create process\\. "
                                        "WinAPI Error: [0-9]+\\. Aborting application\\."));
}

}
}
