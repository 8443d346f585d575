/*
 * Runs full downloads of published games against the fixture's local web seed and checks what
 * TorrentManager records and logs along the way. The tests cover the path from addTorrentAsync
 * through the truncate check and the download to seeding, and a second manager seeding from saved
 * resume data. They also cover rechecks, id numbering, resizing of stale files, file errors,
 * damaged torrent text, unusable resume data and failed resume data writes. Records are read
 * through getTorrentInfo and log lines through the fixture's capture, which also receives lines
 * from other engines started in a test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "TorrentTestSupport.h"
#include "zelvane/Codec/Base64Url.h"
#include "zelvane/TorrentManager/TorrentManager_impl.h"
#include "zelvane/testing/FileFaults.h"

namespace zelvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Total bytes the usual game's torrent wants: 307200 + 102400 + 7 = 409607.
constexpr int64_t usualGameBytes = 300 * 1024 + 100 * 1024 + 7;

class TorrentDownloadTest : public testing::TorrentManagerTest {
protected:
    // Converts a task to the int32_t form stored in TorrentInfo::currentTask.
    static int32_t task(ETorrentTask value) { return static_cast<int32_t>(value); }

    // Installed files sit under the torrent's folder name, Game, in the install folder, and must
    // match the published bytes exactly.
    void expectInstalledLikePublished(const std::vector<std::string>& files)
    {
        for (const std::string& file : files) {
            EXPECT_EQ(testing::readFile(installFolder() / "Game" / file), testing::readFile(gameFolder() / file))
                << file;
        }
    }

    // Publishes the usual game, starts the session with the usual options and adds the torrent.
    int64_t startUsualDownload()
    {
        publishUsualGame();
        text = manager.createTorrent(creationParams());
        manager.startSession(usualOptions());
        // Returns the id the manager gives the torrent; the caller then waits for the torrent's
        // progress.
        return manager.addTorrentAsync(text, installFolder());
    }

    std::string text;
};

TEST_F(TorrentDownloadTest, DownloadsFromTheWebSeedAndSeedsAgainFromResumeData)
{
    publishUsualGame();
    text = manager.createTorrent(creationParams());
    const TorrentManagerOptions options = usualOptions();
    manager.startSession(options);
    // Resume data keeps going to the path given at start.
    TorrentManagerOptions changed = options;
    changed.resumeDataPath = folder / "elsewhere" / "resume.bin";
    // Changing resumeDataPath after startSession must not move where resume data is written; the
    // checks after seeding look at both paths.
    manager.applySettings(changed);

    const int64_t id = manager.addTorrentAsync(text, installFolder());
    // Ids start at 1 in a fresh manager.
    EXPECT_EQ(id, 1);
    ASSERT_TRUE(waitForTask(manager, id, ETorrentTask::Seeding));

    const TorrentInfo info = manager.getTorrentInfo(id);
    EXPECT_EQ(info.downloadType, 1);
    // Status 1 means running and auto-managed, the flags the truncate check leaves the torrent
    // with when it resumes it.
    EXPECT_EQ(info.status, 1);
    EXPECT_THAT(info.errorSet, IsEmpty());
    EXPECT_THAT(info.trackerURLs, IsEmpty());
    EXPECT_EQ(info.taskProgress, 1.0f);
    EXPECT_GT(info.totalPieceQuantity, 0);
    EXPECT_EQ(info.downloadedPieceQuantity, info.totalPieceQuantity);
    EXPECT_EQ(info.totalWantedBytes, usualGameBytes);
    EXPECT_EQ(info.totalDownloadedBytes, usualGameBytes);
    expectInstalledLikePublished({"a.bin", "sub/b.bin"});
    ASSERT_TRUE(waitForLine("TID: 1, Name: Game. Saved resume data to "));
    EXPECT_TRUE(std::filesystem::is_regular_file(usualOptions().resumeDataPath));
    EXPECT_FALSE(std::filesystem::exists(changed.resumeDataPath));

    const auto messages = log.messages();
    // The add is announced once, even though the torrent goes through several states.
    EXPECT_EQ(testing::countOf(messages, "Async Adding new torrent with id: 1, name: Game"), 1u);
    EXPECT_TRUE(testing::containsLineWith(
        messages, "TID: 1, Name: Game, Save Path: " + installFolder().string() + ". Torrent is added. [libtorrent] msg: "));
    // The truncate check runs once per add, not again when the torrent changes state.
    EXPECT_EQ(testing::countOf(messages, "Starting truncate check on the files."), 1u);
    // Each state line appears exactly once for torrent 1 in the first run.
    for (const char* line : {"Torrent is downloading.", "Torrent is finished.", "Torrent is seeding.",
                             "Torrent is finished, switching from being a downloader to seeder."}) {
        EXPECT_EQ(linesStartingWith(std::string("TID: 1, Name: Game. ") + line), 1u) << line;
    }
    EXPECT_TRUE(testing::containsLineWith(
        messages, "TID: 1, Name: Game. File completed: " + (installFolder() / "Game" / "sub" / "b.bin").string() + "."));

    // A new manager, with the resume data, only checks it and seeds without asking the web seed for anything.
    const int requestsBeforeSecondRun = seedRequests;
    // A second engine with its own manager stands for a new launch that reads the resume data the
    // first run saved.
    testing::LauncherEngine secondRun;
    secondRun.manager().startSession(usualOptions());
    const int64_t again = secondRun.manager().addTorrentAsync(text, installFolder());
    // Ids count per manager, so the new manager gives 1 again.
    EXPECT_EQ(again, 1);
    ASSERT_TRUE(waitForTask(secondRun.manager(), again, ETorrentTask::Seeding));
    EXPECT_EQ(seedRequests, requestsBeforeSecondRun);
    EXPECT_EQ(secondRun.manager().getTorrentInfo(again).totalDownloadedBytes, usualGameBytes);
    // Across both runs, only one resume data read and one downloading line are logged, so the
    // second run does not download again.
    EXPECT_EQ(linesStartingWith("Reading optional resume data from "), 1u);
    EXPECT_EQ(linesStartingWith("TID: 1, Name: Game. Torrent is downloading."), 1u);
}

TEST_F(TorrentDownloadTest, AGameOfOneFileDownloadsFromTheWebSeed)
{
    // One file of 307205 bytes, whose web seed address names the file itself.
    publishGame({{"game data.pak", testing::patternBytes(300 * 1024 + 5, 'p')}});
    text = manager.createTorrent(creationParams());
    manager.startSession(usualOptions());
    const int64_t id = manager.addTorrentAsync(text, installFolder());
    ASSERT_TRUE(waitForTask(manager, id, ETorrentTask::Seeding));
    EXPECT_EQ(manager.getTorrentInfo(id).totalDownloadedBytes, 300 * 1024 + 5);
    expectInstalledLikePublished({"game data.pak"});
}

TEST_F(TorrentDownloadTest, RecheckGoesThroughCheckingFilesBackToSeeding)
{
    const int64_t id = startUsualDownload();
    ASSERT_TRUE(waitForTask(manager, id, ETorrentTask::Seeding));

    // A recheck of a seeding torrent passes through CheckingFiles and, with all data present, goes
    // back to Seeding.
    manager.recheckTorrent(id);

    ASSERT_TRUE(waitForLine("TID: 1, Name: Game. Torrent is checking files."));
    ASSERT_TRUE(waitForTask(manager, id, ETorrentTask::Seeding));
    // One seeding line comes from the download and one from after the recheck.
    EXPECT_EQ(linesStartingWith("TID: 1, Name: Game. Torrent is seeding."), 2u);
    EXPECT_EQ(manager.getTorrentInfo(id).totalDownloadedBytes, usualGameBytes);
}

TEST_F(TorrentDownloadTest, RecheckOfAnUnknownIdOnlyMakesItsRecord)
{
    manager.startSession(usualOptions());
    // Id 7 was never added, yet the recheck still creates a record for it, marked CheckingFiles
    // with no pieces.
    manager.recheckTorrent(7);
    const TorrentInfo info = manager.getTorrentInfo(7);
    EXPECT_EQ(info.currentTask, task(ETorrentTask::CheckingFiles));
    EXPECT_EQ(info.totalPieceQuantity, 0);
}

TEST_F(TorrentDownloadTest, TwoTorrentsGetIdsOneAndTwo)
{
    publishUsualGame();
    const std::string first = manager.createTorrent(creationParams());
    testing::writeFile(folder / "publish" / "Other" / "o.bin", testing::patternBytes(5000, 'o'));
    TorrentCreationParams otherParams = creationParams();
    otherParams.sourceDirectory = folder / "publish" / "Other";
    const std::string second = manager.createTorrent(otherParams);
    manager.startSession(usualOptions());

    // Ids follow call order; the added lines for both torrents are awaited afterwards.
    EXPECT_EQ(manager.addTorrentAsync(first, installFolder()), 1);
    EXPECT_EQ(manager.addTorrentAsync(second, installFolder()), 2);
    EXPECT_TRUE(waitForLine("TID: 1, Name: Game, Save Path: "));
    EXPECT_TRUE(waitForLine("TID: 2, Name: Other, Save Path: "));
    // The second torrent's record holds the size of its one 5000-byte file.
    EXPECT_EQ(manager.getTorrentInfo(2).totalWantedBytes, 5000);
}

TEST_F(TorrentDownloadTest, TruncateCheckFitsExistingFilesToTheTorrentAndResumes)
{
    publishGame({{"a.bin", testing::patternBytes(200 * 1024, 'a')},
                 {"sub/b.bin", testing::patternBytes(100 * 1024, 'b')},
                 {"c.bin", testing::patternBytes(50 * 1024, 'c')},
                 {"d.bin", testing::patternBytes(40 * 1024, 'd')}});
    const std::filesystem::path installed = installFolder() / "Game";
    // a.bin is installed 1000 bytes too long, b.bin is cut to 5000 bytes, c.bin is at its exact
    // size and d.bin is not installed at all.
    testing::writeFile(installed / "a.bin", testing::readFile(gameFolder() / "a.bin") + std::string(1000, 'x'));
    testing::writeFile(installed / "sub" / "b.bin", testing::readFile(gameFolder() / "sub" / "b.bin").substr(0, 5000));
    testing::writeFile(installed / "c.bin", testing::readFile(gameFolder() / "c.bin"));
    text = manager.createTorrent(creationParams());
    manager.startSession(usualOptions());

    const int64_t id = manager.addTorrentAsync(text, installFolder());

    ASSERT_TRUE(waitForLine("Finished truncate check on the files."));
    const auto truncateLine = [](const std::filesystem::path& file) {
        return "Warning: Real Size of the file at " + file.string() +
               " does not match torrent file size. Truncating the file!";
    };
    const auto messages = log.messages();
    const auto start = std::find(messages.begin(), messages.end(), "Starting truncate check on the files.");
    const auto end = std::find(messages.begin(), messages.end(), "Finished truncate check on the files.");
    // Only the two files whose sizes differ are reported: c.bin already fits and d.bin is not on
    // disk, so neither is touched.
    EXPECT_THAT(std::vector<std::string>(start + 1, end),
                ElementsAre(truncateLine(installed / "a.bin"), truncateLine(installed / "sub" / "b.bin")));
    // The first warning line is logged at info level.
    EXPECT_EQ(log.records()[std::distance(messages.begin(), start) + 1]["level"], "info");

    ASSERT_TRUE(waitForTask(manager, id, ETorrentTask::Seeding));
    // After resizing, the download leaves every file equal to the published one.
    expectInstalledLikePublished({"a.bin", "sub/b.bin", "c.bin", "d.bin"});
}

TEST_F(TorrentDownloadTest, DirectoryAtAFilePathIsLeftAloneByTheTruncateCheck)
{
    publishUsualGame();
    // A directory where a.bin should be is not a regular file, so the check skips it and leaves it
    // in place.
    std::filesystem::create_directories(installFolder() / "Game" / "a.bin");
    text = manager.createTorrent(creationParams());
    manager.startSession(usualOptions());

    manager.addTorrentAsync(text, installFolder());

    ASSERT_TRUE(waitForLine("Finished truncate check on the files."));
    EXPECT_EQ(linesStartingWith("Warning: Real Size of the file at "), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(installFolder() / "Game" / "a.bin"));
}

TEST_F(TorrentDownloadTest, UnwritableSavePathRecordsAFileError)
{
    publishUsualGame();
    text = manager.createTorrent(creationParams());
    // A plain file at the install folder's path makes the game folder impossible to create.
    testing::writeFile(installFolder(), "a file where the game folder should be");
    manager.startSession(usualOptions());

    const int64_t id = manager.addTorrentAsync(text, installFolder());

    // libtorrent reports the file error, then the torrent error it causes; on a busy machine more
    // of the same can follow before the record is read.
    ASSERT_TRUE(testing::waitUntil([&] { return manager.getTorrentInfo(id).errorSet.size() == 2; },
                                   testing::torrentTimeout));
    const TorrentInfo info = manager.getTorrentInfo(id);
    // The set holds each type once however often libtorrent repeats it, while the messages list
    // can hold more than two entries.
    EXPECT_THAT(info.errorSet, ElementsAre(static_cast<int32_t>(ETorrentErrorType::GenericError),
                                           static_cast<int32_t>(ETorrentErrorType::FileError)));
    ASSERT_GE(info.errorMessages.size(), 2u);
    const auto messages = log.messages();
    // errorMessages keeps arrival order: the file error first, then the torrent error.
    EXPECT_TRUE(testing::containsLineWith(messages, "TID: 1, Name: Game. Torrent file error. [libtorrent] msg: " +
                                                        info.errorMessages[0]));
    EXPECT_TRUE(testing::containsLineWith(messages, "TID: 1, Name: Game. Torrent error. [libtorrent] msg: " +
                                                        info.errorMessages[1]));
}

// The torrent text comes from a web server and can be damaged in transit: the add is reported in the
// torrent's record instead of ending the launcher, and the session carries on.
TEST_F(TorrentDownloadTest, DamagedTorrentTextIsAFailedAddInItsRecord)
{
    // The cases are characters outside the base64url alphabet, a length no base64 text can have,
    // text that is not bencoding, and a bencoded dictionary that is not a torrent.
    const std::string damaged[] = {
        "not+base64/url",
        "abcde",
        base64url::encode(std::string_view("this is no bencoding")),
        base64url::encode(std::string_view("d3:foo3:bare")),
    };
    manager.startSession(usualOptions());
    int64_t expectedId = 1;
    for (const std::string& torrentText : damaged) {
        const int64_t id = manager.addTorrentAsync(torrentText, installFolder());
        // A failed add still uses up an id, so the four cases get ids 1 to 4.
        EXPECT_EQ(id, expectedId++) << torrentText;
        const TorrentInfo info = manager.getTorrentInfo(id);
        EXPECT_THAT(info.errorSet, ElementsAre(static_cast<int32_t>(ETorrentErrorType::AddTorrentError)))
            << torrentText;
        ASSERT_EQ(info.errorMessages.size(), 1u) << torrentText;
        EXPECT_FALSE(info.errorMessages[0].empty()) << torrentText;
        EXPECT_EQ(testing::countOf(log.messages(), "TID: " + std::to_string(id) +
                                                       ". Add torrent error. Invalid torrent text: " +
                                                       info.errorMessages[0]),
                  1u)
            << torrentText;
    }
    // Failed adds never reach libtorrent's async add, and nothing is created on disk.
    EXPECT_EQ(linesStartingWith("Async Adding new torrent"), 0u);
    EXPECT_FALSE(std::filesystem::exists(installFolder()));

    publishUsualGame();
    const int64_t good = manager.addTorrentAsync(manager.createTorrent(creationParams()), installFolder());
    // The first valid torrent after four failures gets id 5 and downloads normally, so the session
    // has carried on.
    EXPECT_EQ(good, 5);
    EXPECT_TRUE(waitForTask(manager, good, ETorrentTask::Seeding));
}

TEST_F(TorrentDownloadTest, PaddedTorrentTextIsAccepted)
{
    publishUsualGame();
    text = manager.createTorrent(creationParams());
    // Pads to a multiple of 4: a 10-character text gets (4 - 2) % 4 = 2 '=' and a 12-character one
    // gets (4 - 0) % 4 = 0.
    text.append((4 - text.size() % 4) % 4, '=');
    ASSERT_EQ(text.size() % 4, 0u);
    manager.startSession(usualOptions());

    const int64_t id = manager.addTorrentAsync(text, installFolder());

    ASSERT_TRUE(waitForTask(manager, id, ETorrentTask::Seeding));
    EXPECT_THAT(manager.getTorrentInfo(id).errorSet, IsEmpty());
}

// Each case is a fresh run (a manager of its own) that adds the usual game with the given resume data file.
TEST_F(TorrentDownloadTest, UnusableResumeDataIsLoggedAndLeftOut)
{
    publishUsualGame();
    text = manager.createTorrent(creationParams());
    testing::writeFile(folder / "publish" / "Other" / "o.bin", "other");
    TorrentCreationParams otherParams = creationParams();
    otherParams.sourceDirectory = folder / "publish" / "Other";
    const std::vector<uint8_t> otherBytes = base64url::decode(manager.createTorrent(otherParams));
    // Resume data is built for a different torrent, so its info hash cannot match the game being
    // added.
    lt::add_torrent_params other;
    other.ti = std::make_shared<lt::torrent_info>(
        lt::span<const char>(reinterpret_cast<const char*>(otherBytes.data()), std::ssize(otherBytes)), lt::from_span);
    const std::vector<char> otherResume = lt::write_resume_data_buf(other);

    const std::filesystem::path resumeFile = usualOptions().resumeDataPath;
    const struct {
        std::string content;
        bool useResumeData;
        std::string line;
    } cases[] = {
        {"", true, "Unable to reading optional resume data from " + resumeFile.string() + ". Buffer is empty"},
        {"d4:this", true, "Corrupt resume data. [libtorrent] msg: "},
        {std::string(otherResume.begin(), otherResume.end()), true,
         "Unable to move resume data from " + resumeFile.string() + ". Invalid Info Hash"},
        {"d4:this", false, ""},
    };
    for (const auto& [content, useResumeData, line] : cases) {
        testing::writeFile(resumeFile, content);
        const std::size_t linesBefore = log.messages().size();
        {
            testing::LauncherEngine run;
            TorrentManagerOptions options = usualOptions();
            options.bUtilizeResumeData = useResumeData;
            run.manager().startSession(options);
            run.manager().addTorrentAsync(text, installFolder());
            EXPECT_TRUE(waitForTask(run.manager(), 1, ETorrentTask::Seeding)) << line;
        }
        const auto messages = log.messages();
        // Only the lines this run added are checked.
        const std::vector<std::string> runLines(messages.begin() + static_cast<std::ptrdiff_t>(linesBefore),
                                                messages.end());
        if (useResumeData) {
            EXPECT_TRUE(testing::containsLineWith(runLines, "Reading optional resume data from " + resumeFile.string()));
            EXPECT_TRUE(testing::containsLineWith(runLines, line)) << line;
        } else {
            // With resume data turned off, nothing about it is logged and the file keeps its
            // content, even after the torrent seeds.
            EXPECT_FALSE(testing::containsLineWith(runLines, "resume data")) << ::testing::PrintToString(runLines);
            EXPECT_EQ(testing::readFile(resumeFile), content);
        }
    }
}

TEST(ResumeDataSaveTest, FailedSaveKeepsTheOldFileAndIsLogged)
{
    testing::TemporaryFolder folder;
    // Runs without the fixture: a bare engine, a log capture and a manager with networking turned
    // off.
    Engine engine{"ZelvaneLauncher"};
    testing::LogCapture log{*engine.getManager<Logger>(), folder / "log.txt"};
    TorrentManagerOptions options;
    options.bEnableNetworking = false;
    options.bUtilizeResumeData = true;
    options.resumeDataPath = folder / "resume_data" / "resume_data.bin";
    auto torrents = engine.makeUniqueEngineObject<TorrentManager_impl>();
    torrents->startSession(options);
    // This is the old resume data file that each failed save must leave untouched.
    testing::writeFile(options.resumeDataPath, "d4:olde");
    // Larger than the file-size limit below, while the log stays far under it.
    const std::string resumeData(2 << 20, 'r');

    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"full disk",
         [&] {
             // The limit lasts only for this scope, so the next case and the final save run
             // without it.
             testing::FileSizeLimit limit(1 << 20);
             torrents->saveResumeData(1, "Game", resumeData);
         }},
        {"folder not writable",
         [&] {
             testing::UnwritableFolder unwritable(options.resumeDataPath.parent_path());
             torrents->saveResumeData(1, "Game", resumeData);
         }},
    };
    for (const auto& [name, save] : cases) {
        SCOPED_TRACE(name);
        save();
        // Both faults leave the old file byte for byte and log the failure as the latest line.
        EXPECT_EQ(testing::readFile(options.resumeDataPath), "d4:olde");
        EXPECT_THAT(log.messages().back(),
                    StartsWith("TID: 1, Name: Game. Unable to write resume data to " + options.resumeDataPath.string()));
    }
    // With both faults lifted, the same save replaces the old file.
    torrents->saveResumeData(1, "Game", resumeData);
    EXPECT_EQ(testing::readFile(options.resumeDataPath), resumeData);
}

}
}
