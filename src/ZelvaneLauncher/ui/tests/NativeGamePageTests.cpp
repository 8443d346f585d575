/*
 * Tests NativeGamePage on a started engine that carries the P2P module, with launcher settings in
 * a temporary folder. publishGame writes files and builds a private torrent whose web seed is a
 * loopback HTTP server. startTorrent hands that torrent to the page, and tests poll
 * getTorrentInfoJSONString until the task they wait for shows. SeedGate holds every seed request
 * until opened, so the download's middle state can be checked. Other tests cover option building
 * from settings, session setting updates, install folders, message boxes, game client launch,
 * crash reports to a local receiver, and the fatal paths, run in child processes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>
#include <sentry.h>

#include "sciter/SciterAsset.h"
#include "sciter/SciterText.h"
#include "sciter/SciterValue.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/Launcher/BuildSettings.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TaskManager/TaskManager.h"
#include "zelvane/TorrentManager/P2PModule.h"
#include "zelvane/TorrentManager/TorrentManager.h"
#include "zelvane/UI/LauncherManager.h"
#include "zelvane/UI/NativeGamePage.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LogCapture.h"
#include "zelvane/testing/LoopbackHttpServer.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"
#include "ScriptValues.h"

namespace zelvane {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using sciter::utf16FromUtf8;
using sciter::utf8FromUtf16;

// The session JSON the page reports before any session error is recorded.
constexpr const char* FreshSession = R"({"errorSet":[],"state":1})";

// Deterministic content that depends on position and seed, so each published file differs and a
// download can be compared byte for byte.
std::string bytesOf(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7 + i / 251) & 0xff);
    }
    return bytes;
}

// Holds every request of a web seed until it is opened, so a download can be seen under way.
class SeedGate {
public:
    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers an open() that comes before wait(); after 10 seconds the wait
        // returns even if the gate is still shut.
        opened.wait_for(lock, std::chrono::seconds(10), [this] { return isOpen; });
    }
    void open()
    {
        std::lock_guard lock(mutex);
        isOpen = true;
        opened.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = false;
};

// A started engine with the p2p module, its settings mounted in a temporary folder, which is
// also the current folder (the page's relative paths start there), and a web seed on loopback.
class NativeGamePageTest : public ::testing::Test {
protected:
    NativeGamePageTest()
    {
        // The current folder changes before the engine starts, so the page's relative paths, such
        // as "./Games" or the resume data path, land under runFolder.
        std::filesystem::create_directories(runFolder);
        std::filesystem::create_directories(folder / "publish");
        std::filesystem::current_path(runFolder);
        engine.addModule<P2PModule>();
        // A single worker thread for the task manager.
        engine.getManager<TaskManager>()->setupWorkers(1);
        auto* vfs = engine.getManager<VirtualFileSystemManager>();
        vfs->mapPath("/LauncherConfigDir", folder / "config");
        vfs->mapPath("/UserSecretsDir", folder / "secrets");
        engine.startEngine();
        // The handler runs before routing: it blocks in the gate, then returns Unhandled so the
        // request goes on to the served folder.
        seed.server().set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            gate.wait();
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // One request per connection: the torrent client opens a new connection for the next
        // file and would otherwise wait for the kept-alive one to time out.
        seed.server().set_keep_alive_max_count(1);
        seed.serveFolder("/files", (folder / "publish").string());
    }

    ~NativeGamePageTest() override
    {
        // The gate opens first so seed threads still blocked in it can finish, then the engine is
        // ticked until it reports that it has stopped.
        gate.open();
        engine.stopEngine();
        while (!engine.tick(0.05f)) {
        }
        // startFolder was recorded before the folder changed, since it is the first member built.
        std::filesystem::current_path(startFolder);
    }

    // Publishes the files as the game folder `name` and returns the torrent text of the manifest.
    std::string publishGame(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& [path, content] : files) {
            testing::writeFile(folder / "publish" / name / path, content);
        }
        TorrentCreationParams params;
        params.sourceDirectory = folder / "publish" / name;
        params.bIsPrivate = true;
        // The seed serves the publish folder at /files, so the torrent's name folder under that
        // URL reaches the files just written.
        params.urlSeeds = {seed.url("/files/")};
        return torrents().createTorrent(params);
    }

    void startTorrent(const std::string& manifest, const std::string& installDir)
    {
        page.startTorrent(utf16FromUtf8(manifest), utf16FromUtf8(installDir));
    }

    json torrentInfo() { return json::parse(utf8FromUtf16(page.getTorrentInfoJSONString())); }

    bool waitForTask(ETorrentTask task)
    {
        // Compares the numeric currentTask, waiting up to 30 seconds.
        return testing::waitUntil([&] { return torrentInfo().at("currentTask") == static_cast<int32_t>(task); },
                                  std::chrono::seconds(30));
    }

    void changeSettings(const std::function<void(LauncherConfig&)>& change)
    {
        // Read, change and write back through the launcher, which also rewrites the settings file.
        LauncherConfig config = launcher.getLauncherConfig();
        change(config);
        launcher.setLauncherConfig(config);
    }

    TorrentManager& torrents() { return *engine.getManager<TorrentManager>(); }

    std::filesystem::path startFolder = std::filesystem::current_path();
    testing::TemporaryFolder folder;
    std::filesystem::path runFolder = folder / "run";
    SeedGate gate;
    testing::LoopbackHttpServer seed;
    Engine engine{"ZelvaneLauncher"};
    testing::LogCapture log{*engine.getManager<Logger>(), folder / "log.txt"};
    LauncherManager launcher{engine.getHandle()};
    NativeGamePage page{engine.getHandle(), &launcher};
};

TEST_F(NativeGamePageTest, ScriptCallsReachTheMethodsByName)
{
    const ScriptPassport* passport = page.getPassport();
    EXPECT_EQ(sciter::SciterAtomName(passport->name), "NativeGamePage");
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"startTorrent", 2},          {"getSessionInfoJSONString", 0}, {"getTorrentInfoJSONString", 0},
        {"createInstallDirectory", 1}, {"showFatalErrorMessageBox", 1}, {"updateSettings", 0},
        {"forceRecheck", 0},          {"launchKYGameClient", 1},       {"sendToSentryTorrentError", 0},
        {"sendToSentrySessionError", 0},
    };
    EXPECT_EQ(testing::methodRows(*passport), expected);

    sciter::Value result;
    ASSERT_TRUE(sciter::SciterCallAssetMethod(&page, "getSessionInfoJSONString", {}, &result));
    EXPECT_EQ(testing::utf8TextOf(result), FreshSession);
    sciter::ValueClear(&result);
}

TEST_F(NativeGamePageTest, OptionsFollowTheLauncherSettings)
{
    const struct {
        const char* name;
        std::function<void(LauncherConfig&)> change;
        std::function<void(const TorrentManagerOptions&)> check;
    } cases[] = {
        {"defaults", [](LauncherConfig&) {},
         [](const TorrentManagerOptions& options) {
             EXPECT_EQ(options.listenPort, 0);
             EXPECT_TRUE(options.listenInterfaces.empty());
             EXPECT_TRUE(options.peersToConnect.empty());
             EXPECT_EQ(options.downloadRateLimit, -1);
             EXPECT_EQ(options.uploadRateLimit, -1);
             EXPECT_FALSE(options.bBanWebSeeds);
             EXPECT_FALSE(options.bEnableNetworking);
             EXPECT_FALSE(options.bEnableLSD);
             EXPECT_FALSE(options.bEnableDHT);
             EXPECT_FALSE(options.bEnableUPNP);
             EXPECT_FALSE(options.bEnableNATPMP);
             EXPECT_TRUE(options.bAllowPrivilegedPorts);
             EXPECT_TRUE(options.bUtilizeResumeData);
             EXPECT_EQ(options.resumeDataPath, "./resume_data/resume_data.bin");
         }},
        {"listen port not specified", [](LauncherConfig& config) { config.listenPort = 6881; },
         [](const TorrentManagerOptions& options) { EXPECT_EQ(options.listenPort, 0); }},
        {"listen port specified",
         [](LauncherConfig& config) {
             config.listenPort = 6881;
             config.bSpecifyListenPort = true;
         },
         [](const TorrentManagerOptions& options) { EXPECT_EQ(options.listenPort, 6881); }},
        {"UPnP without P2P", [](LauncherConfig& config) { config.bEnableUPNP = true; },
         [](const TorrentManagerOptions& options) {
             EXPECT_FALSE(options.bEnableUPNP);
             EXPECT_FALSE(options.bEnableNetworking);
         }},
        {"UPnP with P2P",
         [](LauncherConfig& config) {
             config.bEnableUPNP = true;
             config.bP2PEnabled = true;
         },
         [](const TorrentManagerOptions& options) {
             EXPECT_TRUE(options.bEnableUPNP);
             EXPECT_TRUE(options.bEnableNetworking);
         }},
        {"rate limits switched on",
         [](LauncherConfig& config) {
             config.bEnableDownloadRateLimit = true;
             config.bEnableUploadRateLimit = true;
         },
         [](const TorrentManagerOptions& options) {
             // Stored limits are scaled by 1000: the default 4000 becomes 4000000.
             EXPECT_EQ(options.downloadRateLimit, 4000000);
             EXPECT_EQ(options.uploadRateLimit, 2000000);
         }},
        {"rate limits switched off whatever is stored",
         [](LauncherConfig& config) {
             config.downloadRateLimit = 123;
             config.uploadRateLimit = 456;
         },
         [](const TorrentManagerOptions& options) {
             EXPECT_EQ(options.downloadRateLimit, -1);
             EXPECT_EQ(options.uploadRateLimit, -1);
         }},
        {"limit beyond the options' range",
         [](LauncherConfig& config) {
             config.bEnableDownloadRateLimit = true;
             config.downloadRateLimit = 3000000;
         },
         [](const TorrentManagerOptions& options) {
             EXPECT_EQ(options.downloadRateLimit, std::numeric_limits<int32_t>::max());
         }},
    };
    for (const auto& [name, change, check] : cases) {
        SCOPED_TRACE(name);
        // Each case starts from the defaults, so no change leaks into the next case.
        launcher.setLauncherConfig(LauncherConfig{});
        changeSettings(change);
        check(page.buildTorrentManagerOptions());
    }
}

TEST_F(NativeGamePageTest, StartTorrentDownloadsTheGameAndReportsItAsJson)
{
    // 300 KiB plus 70 KiB and 7 bytes, so the data does not end on a whole piece.
    const std::string first = bytesOf(300 * 1024, 'a');
    const std::string second = bytesOf(70 * 1024 + 7, 'b');
    const std::string manifest = publishGame("Game", {{"a.bin", first}, {"sub/b.bin", second}});
    const int64_t wanted = static_cast<int64_t>(first.size() + second.size());

    startTorrent(manifest, "./Games");

    EXPECT_EQ(utf8FromUtf16(page.getSessionInfoJSONString()), FreshSession);
    // The gate is still shut, so this state shows a download under way with fewer bytes than
    // wanted.
    ASSERT_TRUE(waitForTask(ETorrentTask::Downloading));
    const std::string downloading = utf8FromUtf16(page.getTorrentInfoJSONString());
    const auto keys = json::parse(downloading);
    // ordered_json keeps the order of the text, which shows the keys written sorted by name.
    const auto inOrder = nlohmann::ordered_json::parse(downloading);
    std::vector<std::string> keyOrder;
    for (const auto& [key, value] : inOrder.items()) {
        keyOrder.push_back(key);
    }
    EXPECT_THAT(keyOrder,
                ElementsAre("currentTask", "downloadRateInBytesPerSecond", "downloadType", "downloadedPieceQuantity",
                            "errorSet", "erroredTrackerURLs", "status", "taskProgress", "totalDownloadedBytes",
                            "totalPieceQuantity", "totalWantedBytes", "trackerURLs"));
    EXPECT_THAT(downloading, HasSubstr(R"("errorSet":[],"erroredTrackerURLs":[],)"));
    // The JSON is compact, with no spaces anywhere.
    EXPECT_THAT(downloading, Not(HasSubstr(" ")));
    EXPECT_EQ(keys.at("downloadType"), 1);
    EXPECT_EQ(keys.at("totalWantedBytes"), wanted);
    EXPECT_LT(keys.at("totalDownloadedBytes").get<int64_t>(), wanted);
    EXPECT_GT(keys.at("totalPieceQuantity").get<int32_t>(), 0);
    // No trackers: the torrent only has a web seed.
    EXPECT_EQ(keys.at("trackerURLs"), json::array());

    gate.open();
    // Waits for Finished or any later task value.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return torrentInfo().at("currentTask").get<int32_t>() >= static_cast<int32_t>(ETorrentTask::Finished); },
        std::chrono::seconds(30)));
    const std::string finished = utf8FromUtf16(page.getTorrentInfoJSONString());
    const auto done = json::parse(finished);
    EXPECT_THAT(finished, HasSubstr(R"("errorSet":[],"erroredTrackerURLs":[],)"));
    EXPECT_THAT(finished, HasSubstr(R"("taskProgress":1.0,)"));
    EXPECT_EQ(done.at("totalDownloadedBytes"), wanted);
    EXPECT_EQ(done.at("downloadedPieceQuantity"), done.at("totalPieceQuantity"));
    EXPECT_EQ(done.size(), 12u);
    // The relative "./Games" was resolved from runFolder, and the game lands in the torrent's name
    // folder.
    EXPECT_EQ(testing::readFile(runFolder / "Games" / "Game" / "a.bin"), first);
    EXPECT_EQ(testing::readFile(runFolder / "Games" / "Game" / "sub" / "b.bin"), second);

    // The install folder is stored as an absolute path, in memory and in the settings file.
    const std::string installDir = (runFolder / "Games").string();
    EXPECT_EQ(launcher.getLauncherConfig().gameInstallationDir, installDir);
    EXPECT_THAT(testing::readFile(folder / "config" / "launcher_config.toml"),
                HasSubstr("gameInstallationDir = \"" + installDir + "\""));
}

TEST_F(NativeGamePageTest, SecondStartKeepsTheTorrentAndRewritesTheInstallationFolder)
{
    const std::string manifest = publishGame("Game", {{"a.bin", bytesOf(40 * 1024, 'a')}});
    const std::string other = publishGame("Other", {{"c.bin", bytesOf(10 * 1024, 'c')}});
    startTorrent(manifest, "./Games");
    ASSERT_TRUE(waitForTask(ETorrentTask::Downloading));

    // A second start while the first torrent runs adds no torrent, but still creates, normalises
    // ("./Elsewhere/../Moved" becomes runFolder/Moved) and stores the install folder.
    startTorrent(other, "./Elsewhere/../Moved");

    EXPECT_EQ(torrentInfo().at("totalWantedBytes"), 40 * 1024);
    EXPECT_EQ(torrents().getTorrentInfo(2).downloadType, 0) << "a second torrent was added";
    EXPECT_TRUE(std::filesystem::is_directory(runFolder / "Moved"));
    EXPECT_EQ(launcher.getLauncherConfig().gameInstallationDir, (runFolder / "Moved").string());
    EXPECT_THAT(testing::readFile(folder / "config" / "launcher_config.toml"),
                HasSubstr("gameInstallationDir = \"" + (runFolder / "Moved").string() + "\""));
}

// A port that does not exist makes every listen attempt fail: the settings are seen to reach the
// session by the errors they cause, and only once the session runs.
TEST_F(NativeGamePageTest, UpdateSettingsReachesOnlyARunningSession)
{
    // 70000 is above the highest TCP port, 65535, so every listen attempt fails.
    const auto unusablePort = [](LauncherConfig& config) {
        config.bP2PEnabled = true;
        config.bSpecifyListenPort = true;
        config.listenPort = 70000;
    };
    changeSettings(unusablePort);
    // With no session running the update changes nothing, and the session JSON stays fresh.
    page.updateSettings();
    EXPECT_FALSE(torrents().isStarted());
    EXPECT_EQ(utf8FromUtf16(page.getSessionInfoJSONString()), FreshSession);

    launcher.setLauncherConfig(LauncherConfig{});
    startTorrent(publishGame("Game", {{"a.bin", bytesOf(1024, 'a')}}), "./Games");
    ASSERT_TRUE(waitForTask(ETorrentTask::Downloading));
    EXPECT_EQ(utf8FromUtf16(page.getSessionInfoJSONString()), FreshSession);

    changeSettings(unusablePort);
    page.updateSettings();
    // Once the session runs, the same settings show up as errorSet [1] and state 0.
    EXPECT_TRUE(testing::waitUntil(
        [&] { return utf8FromUtf16(page.getSessionInfoJSONString()) == R"({"errorSet":[1],"state":0})"; }));
}

TEST_F(NativeGamePageTest, CreateInstallDirectoryMakesOneLevel)
{
    std::filesystem::create_directories(runFolder / "existing");
    testing::writeFile(runFolder / "taken", "a file");
    const struct {
        const char* path;
        bool created;
        const char* warning;
    } cases[] = {
        {"fresh", true, "Is Directory Error: No such file or directory"},
        {"existing", true, nullptr},
        {"missing/child", false, "Create Directory Error: No such file or directory"},
        {"taken", false, "Create Directory Error: File exists"},
    };
    for (const auto& [path, created, warning] : cases) {
        SCOPED_TRACE(path);
        // Only records logged during this case are checked, and the first is always the "Creating"
        // message.
        const std::size_t before = log.records().size();
        EXPECT_EQ(page.createInstallDirectory(utf16FromUtf8(path)), created);
        EXPECT_EQ(std::filesystem::is_directory(runFolder / path), created);
        const auto records = log.records();
        ASSERT_GT(records.size(), before);
        EXPECT_EQ(records[before].at("message"), std::string("Creating the install directory at ") + path);
        std::vector<std::string> warnings;
        for (std::size_t index = before; index < records.size(); ++index) {
            if (records[index].at("level") == "warning") {
                warnings.push_back(records[index].at("message"));
            }
        }
        if (warning == nullptr) {
            EXPECT_TRUE(warnings.empty());
        } else {
            EXPECT_THAT(warnings, ::testing::Contains(warning));
        }
    }
}

TEST_F(NativeGamePageTest, FatalErrorBoxReturnsOnceClosed)
{
    const std::filesystem::path boxes = folder / "boxes.jsonl";
    // The variable sends the box to a JSON lines file, so the call returns; unsetting it
    // afterwards keeps later tests from using the file.
    setenv("ZELVANE_MESSAGE_BOX_LOG", boxes.c_str(), 1);
    page.showFatalErrorMessageBox(u"Error: Programming error occured. \u00c9");
    unsetenv("ZELVANE_MESSAGE_BOX_LOG");
    EXPECT_THAT(testing::readLines(boxes),
                ElementsAre(R"({"title":"Zelvane Launcher","message":"Error: Programming error occured. )"
                            "\u00c9"
                            R"("})"));
}

TEST_F(NativeGamePageTest, GameClientGetsTheTokenAsOneArgument)
{
    const std::filesystem::path client = runFolder / "Games" / "Orbivale" / "KY_GameClient.exe";
    std::filesystem::create_directories(client.parent_path());
    // The fake program writes one JSON line per run to "<program>.calls", holding its argv and
    // whether it led its own session.
    std::filesystem::copy_file(testing::fakeProgram, client);
    const std::string address = "-GWSIPAddr=" + std::string(settings::gameWorldServerAddress);
    // Quotes, backslashes, a trailing backslash, a space and a tab must each arrive as one intact
    // argument.
    const std::vector<std::string> tokens = {
        "abcXYZ0123456789", R"(to"ken)", R"(back\slash)", R"(ends\)", R"(both\"x)", R"(two\\"quotes"")",
        "blank and\ttab",
    };
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        SCOPED_TRACE(tokens[index]);
        page.launchKYGameClient(utf16FromUtf8(tokens[index]));
        const auto lines = testing::waitForLines(client.string() + ".calls", index + 1);
        ASSERT_EQ(lines.size(), index + 1);
        const json call = json::parse(lines[index]);
        EXPECT_THAT(call.at("argv"), ElementsAre("-LauncherSessionToken=" + tokens[index], address));
        EXPECT_TRUE(call.at("sessionLeader").get<bool>());
    }
    // No message in the log may contain a token.
    for (const auto& message : log.messages()) {
        for (const auto& token : tokens) {
            EXPECT_THAT(message, Not(HasSubstr(token)));
        }
    }
}

// A crash-report receiver on 127.0.0.1 that keeps the exception of every event posted to it.
class CrashReportReceiver {
public:
    explicit CrashReportReceiver(const std::filesystem::path& database)
    {
        // The path matches project 7 in the DSN below, so every event posted by the client arrives
        // here.
        http.server().Post("/api/7/envelope/", [this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(mutex);
            exceptions.push_back(eventOf(request.body).at("exception").at("values").at(0));
        });
        sentry_options_t* options = sentry_options_new();
        const std::string dsn = "http://key@127.0.0.1:" + std::to_string(http.port()) + "/7";
        sentry_options_set_dsn(options, dsn.c_str());
        sentry_options_set_database_path(options, database.string().c_str());
        // The database folder is where the client keeps its own files.
        sentry_init(options);
    }
    ~CrashReportReceiver() { sentry_close(); }

    // Waits for the `count`th exception and returns it.
    json exception(std::size_t count)
    {
        testing::waitUntil([&] {
            std::lock_guard lock(mutex);
            return exceptions.size() >= count;
        });
        std::lock_guard lock(mutex);
        // count starts at 1; if the wait times out a null json is returned, and the caller's at()
        // then fails.
        return exceptions.size() >= count ? exceptions[count - 1] : json();
    }

private:
    // An envelope: its header line, the item's header line, then the event.
    static json eventOf(const std::string& envelope)
    {
        // The length in the item header gives the event's size, so any bytes after the event are
        // ignored.
        const std::size_t itemHeader = envelope.find('\n') + 1;
        const std::size_t payload = envelope.find('\n', itemHeader) + 1;
        const std::size_t length = json::parse(envelope.substr(itemHeader, payload - itemHeader - 1)).at("length");
        return json::parse(envelope.substr(payload, length));
    }

    testing::LoopbackHttpServer http;
    std::mutex mutex;
    std::vector<json> exceptions;
};

void expectErrorEvent(const json& exception, const std::string& text)
{
    EXPECT_EQ(exception.at("type"), "Exception");
    EXPECT_EQ(exception.at("value"), text);
    EXPECT_FALSE(exception.at("stacktrace").at("frames").empty());
}

std::string joinedLines(const std::string& heading, const std::vector<std::string>& messages)
{
    // Heading, then each message followed by a newline: heading "H\n" with {"a","b"} gives
    // "H\na\nb\n".
    std::string text = heading;
    for (const auto& message : messages) {
        text += message + "\n";
    }
    return text;
}

// Errors may still come in while an event is made: it holds those of `before`
// and perhaps the next ones of `after`, in order.
void expectErrorEventBetween(const json& exception, const std::string& heading,
                             const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    ASSERT_GE(after.size(), before.size());
    std::vector<std::string> held = before;
    // before must be a prefix of after: messages are added one at a time until the text matches or
    // after runs out.
    while (joinedLines(heading, held) != exception.at("value").get<std::string>() && held.size() < after.size()) {
        held.push_back(after[held.size()]);
    }
    expectErrorEvent(exception, joinedLines(heading, held));
}

TEST_F(NativeGamePageTest, ErrorsReachTheCrashReportReceiver)
{
    CrashReportReceiver receiver(folder / "crash-reports");
    // The game's folder is taken by a file, so the torrent's files cannot be written.
    testing::writeFile(runFolder / "Games" / "Game", "in the way");
    startTorrent(publishGame("Game", {{"a.bin", bytesOf(1024, 'a')}}), "./Games");
    gate.open();

    // No session error has been recorded yet, so the event holds the heading alone.
    page.sendToSentrySessionError();
    expectErrorEvent(receiver.exception(1), "Session Error Exception\n");

    ASSERT_TRUE(testing::waitUntil([&] { return !torrents().getTorrentInfo(1).errorMessages.empty(); },
                                   std::chrono::seconds(30)));
    const auto torrentErrorsBefore = torrents().getTorrentInfo(1).errorMessages;
    page.sendToSentryTorrentError();
    const TorrentInfo failed = torrents().getTorrentInfo(1);
    expectErrorEventBetween(
        receiver.exception(2), "Torrent Error Exception\n", torrentErrorsBefore, failed.errorMessages);
    EXPECT_TRUE(failed.errorSet.contains(static_cast<int32_t>(ETorrentErrorType::FileError)));

    changeSettings([](LauncherConfig& config) {
        config.bP2PEnabled = true;
        config.bSpecifyListenPort = true;
        config.listenPort = 70000;
    });
    page.updateSettings();
    ASSERT_TRUE(testing::waitUntil([&] { return !torrents().getSessionInfo().errorMessages.empty(); }));
    const auto sessionErrorsBefore = torrents().getSessionInfo().errorMessages;
    page.sendToSentrySessionError();
    expectErrorEventBetween(receiver.exception(3), "Session Error Exception\n", sessionErrorsBefore,
                            torrents().getSessionInfo().errorMessages);
}

// The fatal paths end the process after the box and the record; without a display the box's
// text goes to standard error, and the record (the default log goes to standard output) follows.
void runFatally(const std::function<void(NativeGamePage&)>& call)
{
    unsetenv("DISPLAY");
    // Without a display the box's text goes to standard error.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("ZELVANE_MESSAGE_BOX_LOG");
    ::dup2(2, 1);
    Engine engine{"ZelvaneLauncher"};
    engine.getManager<Logger>()->setup(LoggerOptions{});
    LauncherManager launcher{engine.getHandle()};
    NativeGamePage page{engine.getHandle(), &launcher};
    call(page);
}

TEST(NativeGamePageDeathTest, FatalFailuresShowTheBoxThenLogAndEnd)
{
    // The threadsafe style runs the statement in a freshly started copy of the test program
    // instead of a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runFatally([](NativeGamePage& page) { page.launchKYGameClient(u""); }),
                ::testing::ExitedWithCode(1),
                "Zelvane Launcher: Error: Empty Launcher Session Token\\. This is a programming error\\. Please "
                "contact .*\"error\".*Error: Empty Launcher Session Token\\.");
    // No client program exists under the install folder, so creating the process fails.
    EXPECT_EXIT(runFatally([](NativeGamePage& page) { page.launchKYGameClient(u"token"); }),
                ::testing::ExitedWithCode(1),
                "Zelvane Launcher: Error: Unable to launch KY_GameClient\\.exe\\.Unable to create process\\. WinAPI "
                "Error: 2.*\"error\".*Unable to launch KY_GameClient\\.exe\\.Unable to create process");
    // An empty install folder cannot be created.
    EXPECT_EXIT(runFatally([](NativeGamePage& page) { page.startTorrent(u"manifest", u""); }),
                ::testing::ExitedWithCode(1),
                "Zelvane Launcher: Error: Unable to create directory at \\. Please ensure that Zelvane Launcher is "
                "started with adequate user rights\\..*\"error\".*Error: Unable to create directory at \\.");
}

}
}
