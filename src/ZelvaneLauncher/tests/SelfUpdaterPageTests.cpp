/*
 * Drives the launcher's self-updater page end to end against fake web services and checks what it
 * shows, writes, requests and logs. Each test serves a launcher-info reply and release files,
 * opens a launcher window and waits for the page's state texts. The first test follows one update
 * through download, hash check, hand-over to the updater program and the start of the new
 * launcher. The second runs a series of unusable file lists and failing downloads through one
 * window and expects each to stop with an error and install nothing. The last two check the
 * progress texts' bounds, rounding and units.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PageTesting.h"
#include "zelvane/Launcher/LauncherFileInfo.h"
#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TestPrograms.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

// The page's path, compared with location.pathname to tell that the window shows the self-updater
// page.
constexpr const char* selfUpdaterPagePath = "/pages/self_updater_page/self_updater_page.html";

// The fixed seed 7 makes every call of one size return the same bytes, so sizes and checksums
// repeat across runs. Each byte keeps the low 8 bits of one generator output; size 0 gives an
// empty string.
std::string pseudoRandomBytes(std::size_t size)
{
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

// The launcher file information of `release` as the launcher's own tool writes it, for
// `version` at `baseDownloadURL`.
json publish(const fs::path& release, const std::string& baseDownloadURL, const std::string& version)
{
    // The tool writes info.json into this temporary folder, which is read back below.
    const testing::TemporaryFolder work;
    const auto result =
        testing::runProgram(ZELVANE_LAUNCHER_PROGRAM,
                            {"generate-launcher-file-info", "-i", release.string(), "-o", "info.json", "--url",
                             baseDownloadURL},
                            work.path());
    // EXPECT rather than ASSERT, since a function returning json cannot use ASSERT; the tool's
    // standard error is printed on failure.
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    json info = json::parse(testing::readFile(work / "info.json"));
    // Overwrites any availableVersion the tool wrote with the version the test wants offered.
    info["availableVersion"] = version;
    return info;
}

// One element of a "files" list. Size and checksum are taken from the file at the moment of the
// call, so editing the file afterwards makes the entry stale.
json entry(const std::string& fileRelativeURL, const fs::path& file)
{
    return {{"fileRelativeURL", fileRelativeURL},
            {"totalBytes", fs::file_size(file)},
            {"checksum", calculateFileHash(file)}};
}

// The self-updater page's texts as the player sees them, null for a hidden one.
json updaterPage(LauncherWindow& window)
{
    // Any progress text whose computed display is "none" comes back as null, so tests compare
    // hidden texts with nullptr. The title is read whether or not it is shown.
    return window.script(R"js(
        const shown = (selector) => {
          const element = document.querySelector(selector);
          return getComputedStyle(element).display === "none" ? null : element.textContent;
        };
        return {state: shown(".ProgressStateText"), percentage: shown(".ProgressPercentageText"),
                size: shown(".ProgressSizeText"), speed: shown(".DownloadSpeedText"),
                title: document.querySelector("#Text_Settings").textContent};)js");
}

bool waitForState(LauncherWindow& window, const std::string& text)
{
    // The wanted text is JSON-encoded so that quotes or backslashes in it still form a valid
    // JavaScript string. The optional chaining makes a missing element compare false instead of
    // throwing.
    return window.pageAnswers("return document.querySelector('.ProgressStateText')?.textContent === " +
                              json(text).dump());
}

// Whether a process runs the program at `path`.
bool programRuns(const fs::path& path)
{
    // If /proc cannot be listed, the error code leaves the loop empty and the answer is false.
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        std::error_code unreadable;
        // Links that cannot be read, such as other users' processes or non-process entries, set
        // the error and compare as not equivalent, so they are skipped.
        if (fs::equivalent(fs::read_symlink(process.path() / "exe", unreadable), path, unreadable)) {
            return true;
        }
    }
    return false;
}

// Parses the decimals captured by this file's regexes.
double number(const std::string& text)
{
    return std::stod(text);
}

TEST(SelfUpdaterPageTest, DownloadsAndVerifiesTheNewLauncherAndTheSelfUpdaterInstallsAndStartsIt)
{
    const testing::TemporaryFolder published;
    const fs::path release = published / "release";
    // The release covers a nested folder, a large file and an empty one besides the two programs.
    fs::create_directories(release / "data" / "sub");
    // The new "launcher" records its start beside itself.
    fs::copy_file(testing::fakeProgram, release / "ZelvaneLauncher.exe");
    fs::copy_file(ZELVANE_LAUNCHER_UPDATER_PROGRAM, release / "ZelvaneLauncherUpdater.exe");
    // 6,000,123 bytes makes the whole download large enough that the page counts in MB, as the
    // regexes below expect.
    testing::writeFile(release / "data" / "big.bin", pseudoRandomBytes(6 * 1000 * 1000 + 123));
    testing::writeFile(release / "data" / "sub" / "notes.txt", "Release notes of 22.2.4\n");
    testing::writeFile(release / "empty.dat", "");

    LauncherWebServices services;
    const std::string base = "/launcher/22.2.4";
    // The release is served under base before publish, because publish needs the served URL.
    services.contentDelivery.serveFolder(base, release);
    json info = publish(release, services.contentDelivery.url(base), "22.2.4");
    // The big file (held, to see the page while it downloads) just before the empty file,
    // which comes last.
    const std::vector<std::string> order = {"ZelvaneLauncher.exe", "ZelvaneLauncherUpdater.exe", "data/sub/notes.txt",
                                            "data/big.bin", "empty.dat"};
    // Each entry sorts by its name's position in order; a name not in order would get order.end()
    // and sort last.
    std::sort(info["files"].begin(), info["files"].end(), [&](const json& a, const json& b) {
        return std::find(order.begin(), order.end(), a["fileRelativeURL"]) <
               std::find(order.begin(), order.end(), b["fileRelativeURL"]);
    });
    // The tool must list exactly as many files as order names, or the order and the counts below
    // would be off.
    ASSERT_EQ(info["files"].size(), order.size());
    const std::string heldPath = base + "/data/big.bin";
    // Holding big.bin's reply stalls the download there, so the page can be read with the first
    // three files done.
    services.contentDelivery.answer(
        "GET", heldPath, FakeReply::held(FakeReply::bytes(testing::readFile(release / "data" / "big.bin"))));
    services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(info.dump()));

    // The launcher starts with a start-up ID. The environment it ran with, minus that ID, is kept
    // for comparison with the new launcher's.
    LauncherWindow window(testing::withStartUpId(services.launcherEnvironment()));
    const auto launcherEnvironment = testing::startEnvironmentWithoutStartUpIdOf(window.program().processId());
    // An old big.bin that the update must replace and keep.txt, which no entry lists and which
    // must survive.
    testing::writeFile(window / "data" / "big.bin", "the old launcher's data");
    testing::writeFile(window / "data" / "keep.txt", "not part of the update");
    // Once the held request has arrived, the first three files are in.
    ASSERT_TRUE(services.contentDelivery.waitForRequests(heldPath, 1));

    // Downloading: the first three files are in, the big one is on its way.
    double total = 0;
    double done = 0;
    for (const auto& file : info["files"]) {
        total += file["totalBytes"].get<double>();
        if (file["fileRelativeURL"] != "data/big.bin" && file["fileRelativeURL"] != "empty.dat") {
            done += file["totalBytes"].get<double>();
        }
    }
    ASSERT_TRUE(window.pageAnswers("return location.pathname === '" + std::string(selfUpdaterPagePath) + "'"));
    const json downloading = updaterPage(window);
    EXPECT_EQ(downloading["title"], "LAUNCHER UPDATE");
    EXPECT_EQ(downloading["state"], "Downloading Files...");
    std::smatch match;
    const std::string percentage = downloading["percentage"];
    // The page shows one decimal, so a rounded value is off by up to 0.05; the tolerance of 0.051
    // allows that plus float error.
    ASSERT_TRUE(std::regex_match(percentage, match, std::regex(R"(\( ([0-9]+\.[0-9])% \))"))) << percentage;
    EXPECT_NEAR(number(match[1]), done / total * 100, 0.051);
    const std::string size = downloading["size"];
    ASSERT_TRUE(std::regex_match(size, match, std::regex(R"(\[ ([0-9]+\.[0-9]) / ([0-9]+\.[0-9]) MB \])"))) << size;
    // MB here is 10^6 bytes: done and total are divided by 1e6.
    EXPECT_NEAR(number(match[1]), done / 1e6, 0.051);
    EXPECT_NEAR(number(match[2]), total / 1e6, 0.051);
    const std::string speed = downloading["speed"];
    // Only the format is checked, since the speed depends on timing.
    EXPECT_TRUE(std::regex_match(speed, std::regex(R"(-?[0-9]+\.[0-9]{2} MB/s)"))) << speed;
    // The bar's width relative to its container must match the fraction of bytes done within 0.01.
    EXPECT_TRUE(window.pageAnswers("const bar = (s) => document.querySelector(s).getBoundingClientRect().width;"
                                   "return Math.abs(bar('.ProgressBar') / bar('.SubContainer_ProgressBar') - " +
                                   std::to_string(done / total) + ") < 0.01"));
    const json box = window.script("return Window.this.box()");
    EXPECT_EQ(box[2], 400);
    // The helper's list must be empty; on failure it is printed as JSON.
    EXPECT_TRUE(window.folderFilesHeldByItsChildren().empty()) << json(window.folderFilesHeldByItsChildren()).dump();
    window.screenshots("self-updater-downloading");

    // The rest: verified, handed over, installed, the new launcher started.
    services.contentDelivery.release();
    EXPECT_EQ(window.program().waitForExit(std::chrono::seconds(60)), 0) << "the launcher closes for the update";
    // The fake program appends one line to this file per start, so exactly one line means one
    // start.
    const auto started = testing::waitForLines(window / "ZelvaneLauncher.exe.calls", 1, std::chrono::seconds(30));
    // On failure the updater's log and any message boxes are printed to show where the hand-over
    // stopped.
    ASSERT_EQ(started.size(), 1u) << "the self-updater starts the new launcher; its log: "
                                  << testing::readFile(window / "log" / "self_updater_log.txt") << " boxes: "
                                  << testing::readFile(window / "message_boxes.jsonl");
    EXPECT_EQ(json::parse(started[0])["cwd"], window.path().string());
    // Through the self-updater, the new launcher gets the environment that the old one
    // started with, but the desktop's start-up ID.
    EXPECT_EQ(json::parse(started[0])["environment"], launcherEnvironment);
    // Polls every 50 ms for up to 20 s until no process runs the updater copy in the install
    // folder, so the file checks below see the finished install.
    EXPECT_TRUE(testing::waitUntil([&] { return !programRuns(window / "ZelvaneLauncherUpdater.exe"); },
                                   std::chrono::seconds(20), std::chrono::milliseconds(50)));
    // Every release file must now match byte for byte, including big.bin, which replaced the old
    // data.
    for (const auto& relative : order) {
        EXPECT_EQ(testing::readFile(window / relative), testing::readFile(release / relative)) << relative;
    }
    EXPECT_EQ(testing::readFile(window / "data" / "keep.txt"), "not part of the update");
    // The self_update staging folder must be gone after installation.
    EXPECT_FALSE(fs::exists(window / "self_update"));
    EXPECT_TRUE(testing::readJsonLines(window / "message_boxes.jsonl").empty());

    // Each file must be fetched exactly once, with a dummy-variable query of 13 digits and the
    // three headers below.
    for (const auto& relative : order) {
        SCOPED_TRACE(relative);
        const auto requests = services.contentDelivery.requestsTo(base + "/" + relative);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(std::regex_match(requests[0].query, std::regex("dummy-variable=[0-9]{13}"))) << requests[0].query;
        EXPECT_EQ(requests[0].header("Accept"), "application/binary");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/binary");
        EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
    }
    // Two of these lines stop at "dummy-variable=", leaving out the digits that change between
    // runs.
    for (const std::string& line : std::vector<std::string>{
             "Sciter.JS: Launcher Self Update: Starting to download files.",
          "Sciter.JS: Starting to download file: " + services.contentDelivery.url(base) + "/data/big.bin?dummy-variable=",
          "Sciter.JS: Download complete: " + services.contentDelivery.url(base) + "/empty.dat?dummy-variable=",
          "Sciter.JS: Saving file: ./self_update/data/sub/notes.txt.",
          "Sciter.JS: Launcher Self Update: File download completed.",
          "Sciter.JS: Launcher Self Update: Starting file hash check.",
          "Sciter.JS: Launcher Self Update: File hash check complete. Launching self updater executable."}) {
        EXPECT_TRUE(window.logContains(line)) << line;
    }
}

// Loads the self-updater page anew for `info`, as the login page does.
void openSelfUpdaterPage(LauncherWindow& window, const json& info)
{
    // The marker is set on the current page's window object, which a freshly loaded page does not
    // carry. The info goes in as a JSON string argument.
    window.script("window.zelvaneOldPage = true; NativeSelfUpdaterPage.setLauncherFileInfoJson(arguments[0])",
                  json::array({info.dump()}));
    testing::runLater(window, "Window.this.MainFrame.load_SelfUpdaterPage()");
    ASSERT_TRUE(testing::waitForNewPage(window, selfUpdaterPagePath));
}

TEST(SelfUpdaterPageTest, EveryFailureAndEveryUnusableFileListStopsThePageWithNothingInstalledOrStarted)
{
    const testing::TemporaryFolder published;
    const fs::path release = published / "release";
    // The fixed seed makes c.bin and data/c.bin identical, and both equal the first 1000 bytes of
    // a.bin and b.bin.
    testing::writeFile(release / "a.bin", pseudoRandomBytes(2000));
    testing::writeFile(release / "b.bin", pseudoRandomBytes(3000));
    testing::writeFile(release / "c.bin", pseudoRandomBytes(1000));
    testing::writeFile(release / "data" / "c.bin", pseudoRandomBytes(1000));
    testing::writeFile(release / "empty.dat", "");
    LauncherWebServices services;
    services.contentDelivery.serveFolder("/r", release);
    const std::string base = services.contentDelivery.url("/r");
    // The first launcher info lists no files, so the page the launcher opens on start is the first
    // refusal checked below.
    services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(launcherInfo("22.2.4", json::array(), base)));
    LauncherWindow window(services.launcherEnvironment());

    const std::string unknown = "Error: An unknown error occured, please contact " + supportAddress;
    const std::string programming = "Error: A programming error occured, please contact " + supportAddress;
    const json a = entry("a.bin", release / "a.bin");
    const json b = entry("b.bin", release / "b.bin");
    const json c = entry("c.bin", release / "c.bin");
    const json empty = entry("empty.dat", release / "empty.dat");
    // withField takes the entry by value, so a, b, c and empty stay unchanged for later cases.
    const auto withField = [](json file, const char* field, const json& value) {
        file[field] = value;
        return file;
    };
    const auto withPath = [&](const json& file, const std::string& path) {
        return withField(file, "fileRelativeURL", path);
    };
    // Builds count entries named copies/0.bin, copies/1.bin and so on, all with the size and
    // checksum of file.
    const auto manyCopiesOf = [&](const json& file, int count) {
        json files = json::array();
        for (int i = 0; i < count; ++i) {
            files.push_back(withPath(file, "copies/" + std::to_string(i) + ".bin"));
        }
        return files;
    };

    // An empty file list (the page that the login page opened) is refused at once.
    ASSERT_TRUE(window.pageAnswers("return location.pathname === '" + std::string(selfUpdaterPagePath) + "'"));
    // A refused list shows only the error state; percentage, size and speed are hidden.
    ASSERT_TRUE(waitForState(window, unknown));
    const json errored = updaterPage(window);
    EXPECT_EQ(errored["percentage"], nullptr);
    EXPECT_EQ(errored["size"], nullptr);
    EXPECT_EQ(errored["speed"], nullptr);
    window.screenshots("self-updater-error");

    struct Case {
        const char* name;
        json files;
        std::string text;
    };
    const std::string downloadFailure = "Error: Unable to download required files. Please update the firewall "
                                        "configuration if needed, and ensure that Zelvane Launcher is able to connect "
                                        "to internet.";
    // Each case names its file list and the state text it must end in. Some names also pick a
    // special reply in the loop, so renaming a case changes its behaviour. 1001 is one more than
    // the 1000 files the expected log line allows; 300 characters exceed the file-name limit named
    // in its log line.
    std::vector<Case> cases = {
        {"sizes adding up to 0", {withPath(empty, "e1.dat"), withPath(empty, "e2.dat")}, unknown},
        {"a path up and out", {a, withPath(b, "../escaped.bin")}, unknown},
        {"a path up and out further in", {withPath(a, "data/../../escaped.bin")}, unknown},
        {"a path up and out with backslashes", {withPath(a, "..\\escaped.bin")}, unknown},
        {"an absolute path", {withPath(a, (window / "absolute.bin").string())}, unknown},
        {"an empty path", {withPath(a, "")}, unknown},
        {"a negative size", {a, withField(b, "totalBytes", -3000)}, unknown},
        {"one file more than a release has", manyCopiesOf(a, 1001), unknown},
        {"more files than a release has", manyCopiesOf(a, 100000), unknown},
        {"preparation refused (a folder name too long)", {withPath(a, std::string(300, 'x') + "/a.bin")},
         "Error: Unable to create self_update directory. Please ensure that launcher is started with proper user "
         "rights that allow creation of directories."},
        {"a download rejected", {a, b}, downloadFailure},
        {"a file that cannot be saved", {withPath(c, "data"), withPath(c, "data/c.bin")},
         "Error: Unable to save required files. Please ensure that launcher is started with proper user rights that "
         "allow file creation."},
        {"an error page instead of a file", {a, b}, programming},
        // A body longer than the listed size is refused while it streams, as a mismatch.
        {"an empty file at the end that comes with bytes", {a, empty}, programming},
        {"a file longer than listed, sent in chunks", {a, b}, programming},
        // A document from the web names no local files.
        {"a local download folder", {a}, downloadFailure},
        {"a file gone before it is hashed", {a, b, c}, programming},
    };
    // All cases share one window and its folder, so they run in order and each must not depend on
    // files an earlier case left behind.
    for (auto& failure : cases) {
        SCOPED_TRACE(failure.name);
        const std::string name = failure.name;
        // Removes the special replies earlier cases set, so b.bin, c.bin and empty.dat are served
        // from the folder again unless this case replaces them; a.bin is never replaced.
        services.contentDelivery.forget("GET", "/r/b.bin");
        services.contentDelivery.forget("GET", "/r/c.bin");
        services.contentDelivery.forget("GET", "/r/empty.dat");
        if (name == "a download rejected") {
            services.contentDelivery.answer("GET", "/r/b.bin", FakeReply::dropped());
        } else if (name == "an error page instead of a file") {
            services.contentDelivery.answer("GET", "/r/b.bin", FakeReply::text("<html>Not Found</html>", "text/html", 404));
        } else if (name == "an empty file at the end that comes with bytes") {
            // This body is 25 bytes ("#!/bin/sh\n" is 10, "echo unchecked\n" is 15) for an entry
            // of 0 bytes, matching the logged 25 and 0.
            services.contentDelivery.answer("GET", "/r/empty.dat", FakeReply::bytes("#!/bin/sh\necho unchecked\n"));
        } else if (name == "a file longer than listed, sent in chunks") {
            // 3001 bytes for an entry of 3000, one byte over.
            services.contentDelivery.answer("GET", "/r/b.bin", FakeReply::streamed(3001));
        } else if (name == "a file gone before it is hashed") {
            // Holding c.bin gives the test time to delete b.bin after it was saved and before the
            // hash check reaches it.
            services.contentDelivery.answer("GET", "/r/c.bin",
                                            FakeReply::held(FakeReply::bytes(testing::readFile(release / "c.bin"))));
        }
        // Counted before opening, so cases refused before downloading can be shown to add no
        // requests.
        const std::size_t requestsBefore = services.contentDelivery.requests().size();
        const std::string baseDownloadURL = name == "a local download folder" ? "file://" + release.string() : base;
        openSelfUpdaterPage(window, json::parse(launcherInfo("22.2.4", failure.files, baseDownloadURL)));
        if (name == "a file gone before it is hashed") {
            ASSERT_TRUE(services.contentDelivery.waitForRequests("/r/c.bin", 1));
            // Removing b.bin from staging while c.bin is held makes the later hash check find it
            // missing.
            fs::remove(window / "self_update" / "b.bin");
            services.contentDelivery.release();
        }
        ASSERT_TRUE(waitForState(window, failure.text));
        if (failure.text == unknown || name == "a local download folder") {
            EXPECT_EQ(services.contentDelivery.requests().size(), requestsBefore) << "nothing is downloaded";
        }
        if (name == "a local download folder") {
            EXPECT_FALSE(fs::exists(window / "self_update" / "a.bin")) << "nothing is read from the folder";
        }
        // Bodies refused for their size must not be left in staging.
        if (name.starts_with("an empty file") || name.starts_with("a file longer")) {
            EXPECT_FALSE(fs::exists(window / "self_update" / (name.starts_with("an empty") ? "empty.dat" : "b.bin")))
                << "a body refused for its size is not saved";
        }
        // No case may copy the updater into the install folder or write outside self_update.
        EXPECT_FALSE(fs::exists(window / "ZelvaneLauncherUpdater.exe"));
        EXPECT_FALSE(fs::exists(window / "escaped.bin"));
        EXPECT_FALSE(fs::exists(window / "absolute.bin"));
    }
    EXPECT_TRUE(testing::readJsonLines(window / "message_boxes.jsonl").empty());
    // waitForExit with a zero wait returns nullopt while the launcher still runs; no case may
    // close it.
    EXPECT_EQ(window.program().waitForExit(std::chrono::milliseconds(0)), std::nullopt) << "the launcher still runs";

    for (const std::string& line : std::vector<std::string>{
             "Sciter.JS: Launcher Self Update: Refusing the launcher file information: it lists no files.",
             "Sciter.JS: Launcher Self Update: Refusing the launcher file information: its files add up to 0 bytes.",
             "Sciter.JS: Launcher Self Update: Refusing the launcher file information: it lists 1001 files, more "
             "than the 1000 of a release.",
             "Sciter.JS: Launcher Self Update: Refusing the launcher file information: it lists 100000 files, more "
             "than the 1000 of a release.",
             "Sciter.JS: Launcher Self Update: Refusing the launcher file information: the file path "
             "\"../escaped.bin\" leaves the update folder.",
             "Sciter.JS: Launcher Self Update: Refusing the launcher file information: the file \"b.bin\" has a "
             "size of -3000 bytes.",
             "Unable to create self update directory: ./self_update. File name too long.",
             "Sciter.JS: Launcher Self Update: Unable to save file to path: ./self_update/data.",
             "Sciter.JS: File checksum does not match: b.bin.",
             "Sciter.JS: Launcher Self Update: The response's body of 25 bytes is larger than the 0 bytes this "
             "request takes.",
             "Sciter.JS: File checksum does not match: empty.dat.",
             "Sciter.JS: Launcher Self Update: The response's body is larger than the 3000 bytes this request takes: ",
             "Sciter.JS: Launcher Self Update: The launcher information from " +
                 services.launcherInfo.url(launcherInfoPath) + " may not name file://" + release.string() + "/a.bin",
             "Sciter.JS: Filehash check error occured. Downloaded file does not exist. ./self_update/b.bin",
         }) {
        EXPECT_TRUE(window.logContains(line)) << line;
    }
    // The download failures' lines name the address and nothing else; the reason follows.
    const std::string unableToDownload = "Sciter.JS: Launcher Self Update: Unable to download file with path: ";
    std::vector<std::string> downloadLines;
    for (const auto& record : testing::readJsonLines(window / "log" / "log.txt")) {
        const std::string message = record.value("message", "");
        if (message.starts_with(unableToDownload)) {
            downloadLines.push_back(message.substr(unableToDownload.size()));
        }
    }
    const std::regex address(R"(\?dummy-variable=[0-9]+\.)");
    ASSERT_EQ(downloadLines.size(), 2u);
    // 6 is the length of "/b.bin". The remainder must be only the query and a period, so no reason
    // follows in the same message.
    EXPECT_TRUE(downloadLines[0].starts_with(base + "/b.bin") &&
                std::regex_match(downloadLines[0].substr(base.size() + 6), address))
        << downloadLines[0];
    EXPECT_TRUE(downloadLines[1].starts_with("file://" + release.string() + "/a.bin") &&
                std::regex_match(downloadLines[1].substr(release.string().size() + 13), address))
        << downloadLines[1];
}

TEST(SelfUpdaterPageTest, ACompressedAndAPlainFileOfOneSizeCountUpToTheirSizesAndNoFurther)
{
    // Bytes of a small alphabet: gzip sends about half of them.
    std::mt19937 generator(11);
    // Each byte is 'a' plus a value from 0 to 15, so only 16 letters occur, which gzip compresses.
    std::string content(3 * 1000 * 1000, '\0');
    for (char& byte : content) {
        byte = static_cast<char>('a' + generator() % 16);
    }
    const testing::TemporaryFolder published;
    testing::writeFile(published / "file.bin", content);
    LauncherWebServices services;
    // The plain file waits until the page's texts are watched.
    services.contentDelivery.answer("GET", "/r/plain.bin", FakeReply::held(FakeReply::bytes(content)));
    // Both entries list the 3,000,000-byte file, so the page's total is 6.0 MB whatever gzip sends
    // for packed.bin.
    services.contentDelivery.answer("GET", "/r/packed.bin", FakeReply::gzipped(content));
    json plain = entry("plain.bin", published / "file.bin");
    // A wrong checksum stops the page after the downloads, on the first verification.
    plain["checksum"] = "not-the-checksum";
    const json files = json::array({plain, entry("packed.bin", published / "file.bin")});
    services.launcherInfo.answer(
        "GET", launcherInfoPath, FakeReply::json(launcherInfo("22.2.4", files, services.contentDelivery.url("/r"))));
    LauncherWindow window(services.launcherEnvironment());
    // The observer is installed only after plain.bin's held request has arrived and the size text
    // exists, so no download text is missed.
    ASSERT_TRUE(services.contentDelivery.waitForRequests("/r/plain.bin", 1));
    ASSERT_TRUE(window.pageAnswers("return location.pathname === '" + std::string(selfUpdaterPagePath) +
                                   "' && document.querySelector('.ProgressSizeText') !== null"));

    // Every percentage and size that the page shows while it downloads.
    window.script(R"js(
        window.shownTexts = [];
        const text = (selector) => document.querySelector(selector)?.textContent;
        new MutationObserver(() => {
          if (text(".ProgressStateText") === "Downloading Files...") {
            shownTexts.push([text(".ProgressPercentageText"), text(".ProgressSizeText")]);
          }
        }).observe(document.body, {subtree: true, childList: true, characterData: true});)js");
    // Releasing plain.bin lets both downloads run while the observer records each change of the
    // texts.
    services.contentDelivery.release();
    ASSERT_TRUE(waitForState(window, "Error: A programming error occured, please contact " + supportAddress));
    // packed.bin must be saved decompressed, byte for byte as content.
    EXPECT_EQ(testing::readFile(window / "self_update" / "packed.bin"), content) << "saved as it was before gzip";

    const json shown = window.script("return shownTexts");
    ASSERT_FALSE(shown.empty());
    // No recorded percentage may pass 100 and no size may pass 6.0 MB, so compressed and plain
    // counts must not add beyond the listed sizes.
    for (const json& texts : shown) {
        std::smatch match;
        const std::string percentage = texts[0];
        ASSERT_TRUE(std::regex_match(percentage, match, std::regex(R"(\( ([0-9]+\.[0-9])% \))"))) << percentage;
        EXPECT_LE(number(match[1]), 100.0) << percentage;
        const std::string size = texts[1];
        ASSERT_TRUE(std::regex_match(size, match, std::regex(R"(\[ ([0-9]+\.[0-9]) / 6\.0 MB \])"))) << size;
        EXPECT_LE(number(match[1]), 6.0) << size;
    }
    // The last text shown while downloading must be the full count.
    EXPECT_EQ(shown.back(), json::array({"( 100.0% )", "[ 6.0 / 6.0 MB ]"}));
    const auto packed = services.contentDelivery.requestsTo("/r/packed.bin");
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_NE(packed[0].header("Accept-Encoding").find("gzip"), std::string::npos) << "the engine takes gzip";
}

TEST(SelfUpdaterPageTest, SizesAndSpeedsTakeTheUnitOfTheWholeDownload)
{
    LauncherWebServices services;
    services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(launcherInfo("22.2.4")));
    LauncherWindow window(services.launcherEnvironment());
    ASSERT_TRUE(window.pageAnswers("return location.pathname === '" + std::string(selfUpdaterPagePath) + "'"));
    // Builds page objects with chosen fields through Object.assign and reads the four texts,
    // without running a download.
    const json texts = window.script(R"js(return (async () => {
        const { LauncherUpdaterPage, SelfUpdaterState } = await import("/pages/self_updater_page/self_updater_page.js");
        const texts = (fields) => {
          const page = Object.assign(new LauncherUpdaterPage(), fields);
          return [page.getSizeProgressText(), page.getDownloadSpeedText(), page.getPercentageProgressText(),
                  page.getSelfUpdaterStateText()];
        };
        return [
          texts({totalWantedBytes: 1500000, currentTaskCompletedBytes: 750000, taskProgress: 0.5}),
          texts({totalWantedBytes: 2000000000, currentTaskCompletedBytes: 1000000000, speedInBytesPerSecond: 25000000,
                 selfUpdaterState: SelfUpdaterState.ChecksumComparison}),
          texts({totalWantedBytes: 900000, currentTaskCompletedBytes: 450000, taskProgress: 0.4567,
                 selfUpdaterState: SelfUpdaterState.Complete}),
          texts({totalWantedBytes: 1000000, speedInBytesPerSecond: 1500, selfUpdaterState: SelfUpdaterState.Errored,
                 errorText: "Error: shown as it is"}),
          texts({}),
        ];
      })();)js");
    // Traces: 1,500,000 total bytes shows MB and 750,000 rounds to "0.8"; 2e9 shows GB and 25e6
    // B/s gives 0.025, shown "0.03"; 900,000 and 1,000,000 show kB, so the unit changes between
    // 1e6 and 1.5e6; taskProgress 0.4567 shows "45.7%"; with no speed given the object's own value
    // shows; with no taskProgress the percentage is 0.0; an empty object shows 0.0 / 0.0 kB and
    // the downloading state.
    EXPECT_EQ(texts, json::parse(R"json([
        ["[ 0.8 / 1.5 MB ]", "5.33 MB/s", "( 50.0% )", "Downloading Files..."],
        ["[ 1.0 / 2.0 GB ]", "0.03 GB/s", "( 0.0% )", "Verifying Download..."],
        ["[ 450.0 / 900.0 kB ]", "5325.00 kB/s", "( 45.7% )", "Launching self updater executable..."],
        ["[ 0.0 / 1000.0 kB ]", "1.50 kB/s", "( 0.0% )", "Error: shown as it is"],
        ["[ 0.0 / 0.0 kB ]", "5325.00 kB/s", "( 0.0% )", "Downloading Files..."]
    ])json"));
}

}
}
