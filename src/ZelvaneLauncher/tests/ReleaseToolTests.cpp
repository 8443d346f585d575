/*
 * Tests the launcher program's two release tools, generate-launcher-file-info and
 * generate-game-file-manifest, by running them as child processes through testing::LauncherRun and
 * checking their exit code, standard error, JSON log records and output files. Each test builds a
 * folder tree in a fresh LauncherRun directory, runs one command and then reads what was written,
 * checking digests against OpenSSL through openSslDigestText. Failure cases expect exactly one
 * error record and no new or changed output. Tests that run the tool more than once remove the log
 * folder between runs, so each count of error records covers one run only. The signal cases run
 * the tool under strace, which injects signals or delays at chosen system calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

#include <libtorrent/load_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include "LauncherRun.h"
#include "OpenSslDigest.h"

namespace zelvane {
namespace {

using nlohmann::json;

// Collects, in log order, the message of each record whose "level" equals `level`; assigning a
// matched record's "message" to a std::string throws if it is not a JSON string.
std::vector<std::string> messagesAt(const std::vector<nlohmann::ordered_json>& records, const std::string& level)
{
    std::vector<std::string> messages;
    for (const auto& record : records) {
        if (record["level"] == level) {
            messages.push_back(record["message"]);
        }
    }
    return messages;
}

// A release with a plain file, a 70,000-byte file in a subfolder, an empty file and an empty
// folder: the empty file must be listed with size 0, and the empty folder must not be listed at
// all.
void writeRelease(const testing::LauncherRun& launcher)
{
    testing::writeFile(launcher / "release/ZelvaneLauncher.exe", "launcher bytes");
    testing::writeFile(launcher / "release/ui/pages.bin", std::string(70'000, 'p'));
    testing::writeFile(launcher / "release/empty.txt", "");
    std::filesystem::create_directories(launcher / "release/empty-folder");
}

TEST(LauncherFileInfoToolTest, ListsEveryFileWithItsSizeAndChecksum)
{
    testing::LauncherRun launcher;
    writeRelease(launcher);
    const auto result = launcher.run(
        {"generate-launcher-file-info", "-i", "release", "-o", "out/info.json", "--url", "https://dl.example/l"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    const std::string text = testing::readFile(launcher / "out/info.json");
    // The prefix pins four-space indentation, the key order availableVersion, baseDownloadURL,
    // files, and "checksum" as the first key of each file object, which is alphabetical key order.
    EXPECT_TRUE(text.starts_with("{\n    \"availableVersion\": \"22.2.3\",\n    \"baseDownloadURL\": "
                                 "\"https://dl.example/l\",\n    \"files\": [\n        {\n            \"checksum\": "))
        << text;
    EXPECT_TRUE(text.ends_with("\n}"));

    // Sorting by fileRelativeURL keeps the comparison independent of the tool's file order; byte
    // order puts "ZelvaneLauncher.exe" before "empty.txt" because 'Z' (0x5A) sorts below 'e'
    // (0x65), which is why `expected` is in this order.
    auto files = json::parse(text)["files"];
    std::sort(files.begin(), files.end(),
              [](const json& a, const json& b) { return a["fileRelativeURL"] < b["fileRelativeURL"]; });
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ZelvaneLauncher.exe", "launcher bytes"},
        {"empty.txt", ""},
        {"ui/pages.bin", std::string(70'000, 'p')},
    };
    ASSERT_EQ(files.size(), expected.size()) << text;
    for (size_t i = 0; i < expected.size(); ++i) {
        // A file in a subfolder is named with a forward slash, as in "ui/pages.bin".
        EXPECT_EQ(files[i]["fileRelativeURL"], expected[i].first);
        EXPECT_EQ(files[i]["totalBytes"], expected[i].second.size());
        // Each checksum is the base64url text of the file's SHA-256, so an empty file's checksum
        // is that of zero bytes.
        EXPECT_EQ(files[i]["checksum"], testing::openSslDigestText(EVP_sha256(), expected[i].second));
    }
    const auto infos = messagesAt(launcher.logRecords(), "info");
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Argument Command is completed, shutting-down."), infos.end());
}

// Two failures: an input folder that does not exist, and an output path under the regular file
// "blocker", where no folder can be made.
TEST(LauncherFileInfoToolTest, AFailureEndsWithOneErrorLineAndWritesNothing)
{
    testing::LauncherRun launcher;
    testing::writeFile(launcher / "out/info.json", "the previous document");
    testing::writeFile(launcher / "blocker", "");
    const std::vector<std::vector<std::string>> cases = {
        {"generate-launcher-file-info", "-i", "missing", "-o", "out/info.json", "--url", "u"},
        {"generate-launcher-file-info", "-i", ".", "-o", "blocker/info.json", "--url", "u"},
    };
    for (const auto& arguments : cases) {
        const auto result = launcher.run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("Error: "), std::string::npos);
        EXPECT_EQ(messagesAt(launcher.logRecords(), "error").size(), 1u);
        // Clears this run's log so that the next case's error count starts from zero.
        std::filesystem::remove_all(launcher / "log");
    }
    // The document from before both failed runs is still there, byte for byte.
    EXPECT_EQ(testing::readFile(launcher / "out/info.json"), "the previous document");
}

TEST(LauncherFileInfoToolTest, AFileOf2GiBOrMoreIsAnErrorNamingItsSize)
{
    // 1 << 31 is 2147483648, exactly the limit, and 3 << 30 is 3221225472; both must be refused.
    for (const uintmax_t size : {uintmax_t{1} << 31, uintmax_t{3} << 30}) {
        testing::LauncherRun launcher;
        testing::writeFile(launcher / "release/small.bin", "s");
        testing::writeFile(launcher / "release/big.bin", "");
        // resize_file pads the empty file with zero bytes up to `size`, giving a file of that size
        // without writing its contents here.
        std::filesystem::resize_file(launcher / "release/big.bin", size);
        const auto result =
            launcher.run({"generate-launcher-file-info", "-i", "release", "-o", "info.json", "--url", "u"});
        // The message names the path as it was given, relative to the run folder, together with
        // the exact size in bytes.
        const std::string message = "\"release/big.bin\" is " + std::to_string(size) +
                                    " bytes; the launcher file information holds sizes below 2 GiB (2147483648 bytes).";
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("Error: " + message), std::string::npos) << result.standardError;
        EXPECT_FALSE(std::filesystem::exists(launcher / "info.json"));
    }
}

// The self-updater page takes at most 1000 files, checking one per tick: the tool publishes
// a folder of 1000 and refuses one of 1001 before it hashes or writes anything.
TEST(LauncherFileInfoToolTest, AFolderOfMoreFilesThanTheSelfUpdaterTakesIsRefused)
{
    testing::LauncherRun launcher;
    for (int i = 0; i < 1000; ++i) {
        testing::writeFile(launcher / ("release/files/" + std::to_string(i) + ".bin"), "f");
    }
    const std::vector<std::string> arguments = {"generate-launcher-file-info", "-i", "release", "-o", "info.json",
                                                "--url", "u"};
    const auto accepted = launcher.run(arguments);
    ASSERT_EQ(accepted.exitCode, 0) << accepted.standardError;
    const std::string published = testing::readFile(launcher / "info.json");
    EXPECT_EQ(json::parse(published)["files"].size(), 1000u);

    // Clears the first run's log so that the refused run's error and info records can be counted
    // on their own.
    std::filesystem::remove_all(launcher / "log");
    // One more file makes 1001 files, one over the limit.
    testing::writeFile(launcher / "release/one-more.bin", "m");
    const auto refused = launcher.run(arguments);
    const std::string message = "\"release\" holds 1001 files, more than the 1000 that the self-updater takes: it "
                                "checks one file per 800 ms tick.";
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardError, "Error: " + message + "\n");
    const auto records = launcher.logRecords();
    EXPECT_EQ(messagesAt(records, "error"), std::vector<std::string>{"Argument Command failed: " + message});
    const auto infos = messagesAt(records, "info");
    // No "Found file with path" info record shows that the count is checked before any file is
    // hashed.
    EXPECT_EQ(std::count_if(infos.begin(), infos.end(),
                            [](const std::string& info) { return info.starts_with("Found file with path"); }),
              0)
        << "nothing is hashed";
    // The refused run leaves the 1000-file document from the accepted run untouched.
    EXPECT_EQ(testing::readFile(launcher / "info.json"), published);
}

// An entry that neither release tool may publish, made inside a release folder
// that also holds "good.bin" and "sub/inner.bin", with "outside.txt" beside it.
struct UnpublishableEntry {
    // Path of the entry relative to the release folder; the test uses it afterwards to give
    // permissions back.
    std::string name;
    // The name as the error shows it.
    std::string shownName;
    // Text that follows the quoted path in the error line.
    std::string reason;
    // Creates the entry under the given release folder; it runs after good.bin and sub/inner.bin
    // already exist.
    std::function<void(const std::filesystem::path& release)> make;
};

// Clears every permission bit; on a folder this also stops its contents from being listed or
// opened.
void makeUnreadable(const std::filesystem::path& path)
{
    std::filesystem::permissions(path, std::filesystem::perms::none);
}

// Five kinds of link (to a file inside, to a file outside, to a folder, a loop back to the parent,
// and a dangling link) must all give the same link reason, whatever they point at; after them come
// a FIFO, an unreadable file, an unreadable folder and a name with a byte that is not valid UTF-8,
// which the error shows escaped as \xFF.
std::vector<UnpublishableEntry> unpublishableEntries()
{
    namespace fs = std::filesystem;
    const std::string link = "is a symbolic link; a release folder may not hold links.";
    const std::string unreadable = "cannot be read: Permission denied.";
    return {
        {"inside-link", "inside-link", link, [](const fs::path& r) { fs::create_symlink("good.bin", r / "inside-link"); }},
        {"outside-link", "outside-link", link,
         [](const fs::path& r) { fs::create_symlink("../outside.txt", r / "outside-link"); }},
        {"folder-link", "folder-link", link, [](const fs::path& r) { fs::create_directory_symlink("sub", r / "folder-link"); }},
        {"sub/loop", "sub/loop", link, [](const fs::path& r) { fs::create_directory_symlink("..", r / "sub/loop"); }},
        {"dangling", "dangling", link, [](const fs::path& r) { fs::create_symlink("missing", r / "dangling"); }},
        {"fifo", "fifo", "is neither a regular file nor a folder.",
         [](const fs::path& r) { ASSERT_EQ(mkfifo((r / "fifo").c_str(), 0644), 0); }},
        {"sub/unreadable.bin", "sub/unreadable.bin", unreadable,
         [](const fs::path& r) {
             testing::writeFile(r / "sub/unreadable.bin", "u");
             makeUnreadable(r / "sub/unreadable.bin");
         }},
        {"locked", "locked", unreadable,
         [](const fs::path& r) {
             testing::writeFile(r / "locked/hidden.bin", "h");
             makeUnreadable(r / "locked");
         }},
        {"bad\xFF.bin", "bad\\xFF.bin", "has a name that is not valid UTF-8.",
         [](const fs::path& r) { testing::writeFile(r / "bad\xFF.bin", "b"); }},
    };
}

TEST(ReleaseToolsTest, BothToolsRefuseEveryEntryTheyCannotPublishAndWriteNothing)
{
    const std::vector<std::vector<std::string>> tools = {
        {"generate-launcher-file-info", "-i", "release", "-o", "out/info.json", "--url", "u"},
        {"generate-game-file-manifest", "-i", "release", "-j", "out/json", "-t", "out/game.torrent", "--url", "u"},
    };
    for (const auto& entry : unpublishableEntries()) {
        testing::LauncherRun launcher;
        testing::writeFile(launcher / "outside.txt", "outside");
        testing::writeFile(launcher / "release/good.bin", "good");
        testing::writeFile(launcher / "release/sub/inner.bin", "inner");
        std::filesystem::create_directories(launcher / "out");
        // Each entry gets a fresh tree, so only one unpublishable entry is present at a time.
        entry.make(launcher / "release");
        // The launcher file information names the path as given, the manifest tool its absolute form.
        const std::string message = "release/" + entry.shownName + "\" " + entry.reason;
        for (const auto& arguments : tools) {
            const auto result = launcher.runBoundByFilePermissions(arguments);
            const auto errors = messagesAt(launcher.logRecords(), "error");
            EXPECT_EQ(result.exitCode, 1) << entry.shownName << " " << arguments[0];
            EXPECT_NE(result.standardError.find(message), std::string::npos) << arguments[0] << ": " << result.standardError;
            ASSERT_EQ(errors.size(), 1u) << entry.shownName << " " << arguments[0];
            EXPECT_NE(errors[0].find(message), std::string::npos) << errors[0];
            // "out" was created before the run, so is_empty can check it; it must still be empty
            // after either tool fails.
            EXPECT_TRUE(std::filesystem::is_empty(launcher / "out")) << entry.shownName << " " << arguments[0];
            std::filesystem::remove_all(launcher / "log");
        }
        // So that the temporary folder can be removed also without root's capabilities.
        const auto made = launcher / "release" / entry.name;
        // std::filesystem::permissions follows links, so a dangling link would throw and
        // "sub/loop" would change its target; only the unreadable file or folder needs owner
        // rights back.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(made))) {
            std::filesystem::permissions(made, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        }
    }
}

// The output files in `folder` (none when it is missing), each of which must be whole: the JSON
// documents parse and the torrent loads.
std::vector<std::string> wholeOutputsIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) {
        return names;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        names.push_back(name);
        if (name.ends_with(".json")) {
            EXPECT_TRUE(json::accept(testing::readFile(entry.path()))) << name;
        } else if (name.ends_with(".torrent")) {
            // The torrent_info constructor that takes a file name throws when the file cannot be
            // read or parsed, so a half-written torrent fails here.
            EXPECT_NO_THROW(lt::torrent_info(entry.path().string())) << name;
        } else {
            // Any other file in the folder, such as a leftover temporary file, counts as a
            // failure.
            ADD_FAILURE() << name << " is not an output";
        }
    }
    return names;
}

// SIGTERM, SIGINT and SIGHUP stop a release tool with exit code 1 and one error line, whenever
// they come: an output that is being written is finished first, and none is left half written,
// also when a second signal comes while the stop waits for that write. strace sends the signal
// at a system call of the tool's: as it first reads (or maps) the file that it hashes, or as it
// flushes the first output's temporary file, whose rename it then holds back for 0.5 s (and may
// send a second signal as the rename ends, while the stop still waits for that write).
TEST(ReleaseToolsTest, EndingSignalsStopAToolWithNothingHalfWritten)
{
    const std::vector<std::string> launcherInfo = {"generate-launcher-file-info", "-i", "release", "-o",
                                                   "out/info.json", "--url", "u"};
    const std::vector<std::string> gameManifest = {"generate-game-file-manifest", "-i", "release", "-j", "out",
                                                   "-t", "out/game.torrent", "--url", "u"};
    // strace arguments: -P restricts tracing to calls on release/game.bin, and the signal is
    // injected at the first read or mmap of it, that is, while the tool hashes it.
    const auto whileHashing = [](const std::string& signal) {
        return std::vector<std::string>{"-P", "release/game.bin", "-e", "trace=read,mmap", "-e",
                                        "inject=read,mmap:signal=" + signal + ":when=1"};
    };
    struct Case {
        std::string moment;
        std::vector<std::string> tool;
        std::string signal;
        std::vector<std::string> fault;
        // The output whose write the signal came in, if any.
        std::string finished;
    };
    // In the writing cases the signal comes at the first fsync and the first rename is delayed by
    // 500000 µs (0.5 s), on entry in the first case; in the second it is delayed on exit and also
    // sends SIGTERM, so the second signal arrives while the stop is still waiting for that write.
    const std::vector<Case> cases = {
        {"launcher file information, hashing", launcherInfo, "SIGTERM", whileHashing("SIGTERM"), ""},
        {"game file manifest, hashing", gameManifest, "SIGINT", whileHashing("SIGINT"), ""},
        {"game file manifest, writing", gameManifest, "SIGHUP",
         {"-e", "trace=fsync,rename", "-e", "inject=fsync:signal=SIGHUP:when=1", "-e",
          "inject=rename:delay_enter=500000:when=1"},
         "ky_file_manifest.json"},
        {"game file manifest, writing, signalled twice", gameManifest, "SIGHUP",
         {"-e", "trace=fsync,rename", "-e", "inject=fsync:signal=SIGHUP:when=1", "-e",
          "inject=rename:signal=SIGTERM:delay_exit=500000:when=1"},
         "ky_file_manifest.json"},
    };
    // Structured binding takes the five Case fields in their declared order.
    for (const auto& [moment, tool, signal, fault, finished] : cases) {
        SCOPED_TRACE(moment);
        testing::LauncherRun launcher;
        // 1 << 20 bytes (1 MiB), so that hashing does at least one read or mmap of the file for
        // strace to act on.
        testing::writeFile(launcher / "release/game.bin", std::string(1 << 20, 'g'));
        const auto result = launcher.runUnderStrace(fault, tool);

        const std::string message = "Argument Command stopped by " + signal + ".";
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("Error: " + message + "\n"), std::string::npos) << result.standardError;
        // The log must end with a full CRLF line, so the stop does not cut off its last record.
        EXPECT_TRUE(testing::readFile(launcher / "log/log.txt").ends_with("\r\n"));
        EXPECT_EQ(messagesAt(launcher.logRecords(), "error"), std::vector<std::string>{message});
        const auto outputs = wholeOutputsIn(launcher / "out");
        // The output whose write the signal interrupted must exist and, through wholeOutputsIn, be
        // whole.
        if (!finished.empty()) {
            EXPECT_NE(std::find(outputs.begin(), outputs.end(), finished), outputs.end());
        }
    }
}

// Decodes the manifest's base64url text into raw torrent bytes and loads them from memory; the
// lt::from_span tag selects the buffer constructor.
lt::torrent_info torrentOfText(const std::string& text)
{
    const auto bytes = base64url::decode(text);
    return lt::torrent_info(lt::span<const char>(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::ptrdiff_t>(bytes.size())),
                            lt::from_span);
}

TEST(GameFileManifestToolTest, WritesTheManifestItsHashAndTheTorrent)
{
    testing::LauncherRun launcher;
    testing::writeFile(launcher / "Game/a.bin", std::string(40'000, 'a'));
    testing::writeFile(launcher / "Game/sub/b.bin", "b");
    const std::string url = "https://cdn.example/file/game";
    const auto result = launcher.run(
        {"generate-game-file-manifest", "-i", "Game", "-j", "json/out", "-t", "game.torrent", "--url", url});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    const std::string manifestText = testing::readFile(launcher / "json/out/ky_file_manifest.json");
    const auto manifest = json::parse(manifestText);
    // 18 characters: the brace, a newline, four spaces, "baseUrl" with its quotes, a colon, a
    // space and the opening quote of the value.
    EXPECT_EQ(manifestText.substr(0, 18), "{\n    \"baseUrl\": \"");
    // Exactly two keys: baseUrl and fileManifest.
    EXPECT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest["baseUrl"], url);
    const std::string fileManifest = manifest["fileManifest"];
    // No '=' means the base64url text carries no padding.
    EXPECT_EQ(fileManifest.find('='), std::string::npos);

    const auto metaInfo = json::parse(testing::readFile(launcher / "json/out/ky_file_manifest_meta_info.json"));
    EXPECT_EQ(metaInfo, json({{"manifestHash", testing::openSslDigestText(EVP_sha512(), fileManifest)}}));
    // SHA-512 gives 64 bytes, and 64 × 8 / 6 = 85.33, so unpadded base64url takes 86 characters.
    EXPECT_EQ(metaInfo["manifestHash"].get<std::string>().size(), 86u);

    const auto torrent = torrentOfText(fileManifest);
    EXPECT_EQ(torrent.name(), "Game");
    // The torrent is private, holds both v1 and v2 info hashes, and has no trackers, so its only
    // source is the web seed.
    EXPECT_TRUE(torrent.priv());
    EXPECT_TRUE(torrent.info_hashes().has_v1());
    EXPECT_TRUE(torrent.info_hashes().has_v2());
    ASSERT_EQ(torrent.web_seeds().size(), 1u);
    EXPECT_EQ(torrent.web_seeds()[0].url, url + "/") << "a multi-file torrent's web seed names its folder";
    EXPECT_TRUE(torrent.trackers().empty());

    // Both forms come from one hashing pass: the .torrent holds the very bytes of the text form.
    const auto bytes = base64url::decode(fileManifest);
    // Both files come from the same hashing pass, so the .torrent file must be byte-for-byte the
    // decoded manifest text.
    EXPECT_EQ(testing::readFile(launcher / "game.torrent"), std::string(bytes.begin(), bytes.end()));
}

// A torrent of one file keeps its folder, and its web seed is the address of that file, the only
// one that libtorrent asks a web seed for then. The manifest keeps the URL as given.
TEST(GameFileManifestToolTest, AGameOfOneFileIsSeededFromTheAddressOfThatFile)
{
    testing::LauncherRun launcher;
    testing::writeFile(launcher / "Game/part00000", std::string(40'000, 'p'));
    const std::string url = "https://cdn.example/file/game";
    const auto result = launcher.run(
        {"generate-game-file-manifest", "-i", "Game", "-j", "json", "-t", "game.torrent", "--url", url});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    const auto manifest = json::parse(testing::readFile(launcher / "json/ky_file_manifest.json"));
    EXPECT_EQ(manifest["baseUrl"], url);
    const auto torrent = torrentOfText(manifest["fileManifest"]);
    EXPECT_EQ(torrent.name(), "Game");
    ASSERT_EQ(torrent.num_files(), 1);
    // The file's path inside the torrent keeps the input folder's name as its first part.
    EXPECT_EQ(torrent.files().file_path(lt::file_index_t(0)), "Game/part00000");
    ASSERT_EQ(torrent.web_seeds().size(), 1u);
    // The seed address is the base URL plus "/Game/part00000", whereas the manifest above keeps
    // the bare URL.
    EXPECT_EQ(torrent.web_seeds()[0].url, url + "/Game/part00000");
}

TEST(GameFileManifestToolTest, AMissingWrongOrEmptyInputFolderEndsWithItsErrorLine)
{
    testing::LauncherRun launcher;
    testing::writeFile(launcher / "file", "not a folder");
    std::filesystem::create_directories(launcher / "empty");
    // Three inputs: a relative name that does not exist, a regular file and an empty folder; each
    // expected message is compared exactly, and the last two carry the absolute path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing", "Directory check error: No such file or directory. Exiting program."},
        {"file", "Directory doesn't exists: " + (launcher / "file").string() + ". Exiting program."},
        {"empty", "File Directory \"" + (launcher / "empty").string() + "\" is empty, aborting program."},
    };
    for (const auto& [input, message] : cases) {
        const auto result =
            launcher.run({"generate-game-file-manifest", "-i", input, "-j", "json", "-t", "t.torrent", "--url", "u"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, "Error: " + message + "\n");
        EXPECT_EQ(messagesAt(launcher.logRecords(), "error"), std::vector<std::string>{message});
        // No output folder is made for any of the three failures.
        EXPECT_FALSE(std::filesystem::exists(launcher / "json"));
        std::filesystem::remove_all(launcher / "log");
    }
}

TEST(GameFileManifestToolTest, AnOutputFolderThatCannotBeMadeEndsWithOneErrorLine)
{
    testing::LauncherRun launcher;
    testing::writeFile(launcher / "Game/a.bin", "a");
    testing::writeFile(launcher / "blocker", "");
    // The JSON output folder would have to be made inside the regular file "blocker", which fails.
    const auto result = launcher.run(
        {"generate-game-file-manifest", "-i", "Game", "-j", "blocker/json", "-t", "t.torrent", "--url", "u"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(messagesAt(launcher.logRecords(), "error").size(), 1u);
    // The torrent is not written either when the JSON output folder cannot be made.
    EXPECT_FALSE(std::filesystem::exists(launcher / "t.torrent"));
}

}
}
