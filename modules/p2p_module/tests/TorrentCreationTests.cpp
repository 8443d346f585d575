/*
 * Tests torrent creation through the TorrentManager fixture. Each test publishes a game folder,
 * calls createTorrent, decodes the base64url text back to bencoded bytes and parses them with
 * lt::torrent_info to check the name, files, privacy, hybrid hashes, web seeds and optional
 * fields. Other tests show that modification times feed the info hash and that createTorrentFile
 * writes the same torrent to disk. A last test shows that a failing creation ends a separate
 * helper process with exit code 1 after logging the error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/torrent_info.hpp>

#include "TorrentTestSupport.h"
#include "zelvane/Codec/Base64Url.h"
#include "zelvane/testing/ProgramRun.h"

namespace zelvane {
namespace {

using ::testing::ElementsAre;

class TorrentCreationTest : public testing::TorrentManagerTest {
protected:
    // Copies the decoded bytes into a string so they can be searched for raw bencoded keys and
    // handed to torrentOf.
    static std::string bytesOf(const std::string& text)
    {
        const std::vector<uint8_t> bytes = base64url::decode(text);
        return {bytes.begin(), bytes.end()};
    }

    static lt::torrent_info torrentOf(const std::string& bencoded)
    {
        // The from_span constructor throws on bytes that are not a valid torrent, which fails the
        // calling test.
        return lt::torrent_info(bencoded, lt::from_span);
    }

    // The torrent's files without the pad files that align a hybrid torrent's files to pieces.
    static std::vector<std::string> realFilesOf(const lt::torrent_info& torrent)
    {
        std::vector<std::string> paths;
        for (const lt::file_index_t index : torrent.files().file_range()) {
            if (!torrent.files().pad_file_at(index)) {
                paths.push_back(torrent.files().file_path(index));
            }
        }
        return paths;
    }
};

TEST_F(TorrentCreationTest, FolderBecomesPrivateHybridTorrentWithWebSeed)
{
    publishUsualGame();
    const std::string text = manager.createTorrent(creationParams());

    // The text uses only the base64url alphabet, with no '=' padding and no line breaks.
    EXPECT_TRUE(std::regex_match(text, std::regex("[A-Za-z0-9_-]+")));
    const std::string bencoded = bytesOf(text);
    const lt::torrent_info torrent = torrentOf(bencoded);
    EXPECT_EQ(torrent.name(), "Game");
    // Paths carry the torrent's folder name in front, and they are listed in the order the files
    // appear in the torrent.
    EXPECT_THAT(realFilesOf(torrent), ElementsAre("Game/a.bin", "Game/sub/b.bin"));
    EXPECT_TRUE(torrent.priv());
    EXPECT_TRUE(torrent.info_hashes().has_v1());
    EXPECT_TRUE(torrent.info_hashes().has_v2());
    ASSERT_EQ(torrent.web_seeds().size(), 1u);
    // The web seed is the server's /files/ base; for a torrent of several files, libtorrent adds
    // the torrent name and the file path to it.
    EXPECT_EQ(torrent.web_seeds()[0].url, seed.url("/files/"));
    EXPECT_EQ(torrent.web_seeds()[0].type, lt::web_seed_entry::url_seed);
    // No creator and no root certificate were given.
    EXPECT_EQ(bencoded.find("10:created by"), std::string::npos);
    EXPECT_EQ(bencoded.find("8:ssl-cert"), std::string::npos);
    // Creation logs exactly these two lines, in this order.
    EXPECT_THAT(log.messages(), ElementsAre("Setting Piece Hashes.", "Torrent bencode is successfully created."));
}

// libtorrent asks the web seed of a torrent with one file for that file at the seed's very
// address, so the address names the file; the torrent keeps its folder.
TEST_F(TorrentCreationTest, AFolderOfOneFileKeepsItsFolderAndItsWebSeedNamesTheFile)
{
    publishGame({{"game data.pak", testing::patternBytes(5000, 'g')}});
    const lt::torrent_info torrent = torrentOf(bytesOf(manager.createTorrent(creationParams())));
    EXPECT_EQ(torrent.name(), "Game");
    EXPECT_THAT(realFilesOf(torrent), ElementsAre("Game/game data.pak"));
    ASSERT_EQ(torrent.web_seeds().size(), 1u);
    // The space in the file name is percent-encoded in the web seed address.
    EXPECT_EQ(torrent.web_seeds()[0].url, seed.url("/files/Game/game%20data.pak"));
}

TEST_F(TorrentCreationTest, AppliesCreatorNodesTrackersAndHttpSeeds)
{
    publishUsualGame();
    TorrentCreationParams params = creationParams();
    params.bIsPrivate = false;
    params.creator = "Zelvane manifest creator";
    params.dhtNodes = {{"127.0.0.1", 6881}};
    params.trackers = {{"http://127.0.0.1:1/announce", 0}, {"http://127.0.0.1:2/announce", 1}};
    params.httpSeeds = {seed.url("/seed")};

    const std::string bencoded = bytesOf(manager.createTorrent(params));
    const lt::torrent_info torrent = torrentOf(bencoded);
    EXPECT_FALSE(torrent.priv());
    EXPECT_EQ(torrent.creator(), "Zelvane manifest creator");
    ASSERT_EQ(torrent.nodes().size(), 1u);
    EXPECT_EQ(torrent.nodes()[0], (std::pair<std::string, int>("127.0.0.1", 6881)));
    ASSERT_EQ(torrent.trackers().size(), 2u);
    EXPECT_EQ(torrent.trackers()[1].url, "http://127.0.0.1:2/announce");
    EXPECT_EQ(torrent.trackers()[1].tier, 1);
    ASSERT_EQ(torrent.web_seeds().size(), 2u);
    // HTTP seeds follow the URL seed of the published folder, so the one given here sits at index
    // 1 as an http_seed.
    EXPECT_EQ(torrent.web_seeds()[1].type, lt::web_seed_entry::http_seed);
}

TEST_F(TorrentCreationTest, SourceWithTrailingSeparatorStillNamesTheTorrent)
{
    publishUsualGame();
    TorrentCreationParams params = creationParams();
    // Appending an empty element leaves a trailing separator, whose filename() is empty, yet the
    // torrent is still named after the folder.
    params.sourceDirectory = gameFolder() / "";
    EXPECT_EQ(torrentOf(bytesOf(manager.createTorrent(params))).name(), "Game");
}

TEST_F(TorrentCreationTest, ModificationTimesAreInTheInfoDictionary)
{
    publishUsualGame();
    const lt::info_hash_t before = torrentOf(bytesOf(manager.createTorrent(creationParams()))).info_hashes();
    std::filesystem::last_write_time(gameFolder() / "a.bin",
                                     std::filesystem::last_write_time(gameFolder() / "a.bin") - std::chrono::hours(1));
    const lt::info_hash_t after = torrentOf(bytesOf(manager.createTorrent(creationParams()))).info_hashes();
    EXPECT_NE(before, after);
}

TEST_F(TorrentCreationTest, TorrentFileHoldsTheSameInfoHashesAndReplacesAnOldFile)
{
    publishUsualGame();
    const TorrentCreationParams params = creationParams();
    // A file already at the target path must be replaced, not appended to or kept.
    testing::writeFile(params.torrentFilePath, "old content");
    const lt::info_hash_t fromText = torrentOf(bytesOf(manager.createTorrent(params))).info_hashes();

    manager.createTorrentFile(params);

    const lt::torrent_info fromFile(params.torrentFilePath.string());
    EXPECT_EQ(fromFile.info_hashes(), fromText);
    // The log line gives a magnet link built from the v1 info hash (btih).
    EXPECT_TRUE(waitForLine("Torrent file is successfully created, magnet uri: magnet:?xt=urn:btih:"));
}

// Creation that cannot go on ends the process with exit code 1, and its error line reaches the log first.
// A folder of empty folders passes the emptiness check, which counts entries, and fails at hashing.
TEST_F(TorrentCreationTest, MissingEmptyOrUnhashableFolderEndsTheProcessAfterTheErrorLine)
{
    std::filesystem::create_directories(folder / "empty");
    std::filesystem::create_directories(folder / "folders" / "sub" / "deeper");
    const struct {
        std::filesystem::path source;
        std::string line;
    } cases[] = {
        {folder / "missing", "File Directory \"" + (folder / "missing").string() + "\" is not available, aborting program."},
        {folder / "empty", "File Directory \"" + (folder / "empty").string() + "\" is empty, aborting program."},
        {folder / "folders", "Unable to set piece hashes. no files in torrent."},
    };
    // Each case runs the helper program in its own process, since a failing creation ends the
    // process it runs in.
    for (const auto& [source, line] : cases) {
        // Each case logs to its own file, for example exit/missing.txt for the missing folder.
        const std::filesystem::path logFile = folder / "exit" / (source.filename().string() + ".txt");
        const testing::ProgramResult run =
            testing::runProgram(CREATE_TORRENT_PROGRAM, {logFile.string(), source.string()}, folder.path());
        EXPECT_EQ(run.exitCode, 1) << source;
        const auto lines = testing::readLines(logFile);
        ASSERT_FALSE(lines.empty()) << source;
        // The log file holds one JSON record per line, and the error must be the last record
        // written before the exit.
        const auto record = nlohmann::json::parse(lines.back());
        EXPECT_EQ(record["level"], "error");
        EXPECT_EQ(record["category"], "Zelvane::TorrentManager");
        EXPECT_EQ(record["message"], line);
    }
}

}
}
