#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "PageTesting.h"
#include "zelvane/testing/AnimatedPictures.h"
#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/GameServices.h"
#include "zelvane/testing/LauncherWebServices.h"
#include "zelvane/testing/LoopbackPorts.h"
#include "zelvane/testing/ProcessMemory.h"

namespace zelvane {
namespace {

// What the game page shows: the state line, the three progress lines (null while collapsed),
// the action button, "Repair" and the bar's fill in percent.
constexpr const char* pageViewScript = R"js(
    const q = (selector) => document.querySelector(selector);
    const shown = (selector) => { const e = q(selector); return e && getComputedStyle(e).display !== "none" ? e.textContent : null; };
    const action = q("#Button_TaskAction");
    if (!action) return null;
    const bar = q(".ProgressBar").getBoundingClientRect().width / q(".SubContainer_ProgressBar").getBoundingClientRect().width;
    return {state: q(".ProgressStateText").textContent, percentage: shown(".ProgressPercentageText"),
            size: shown(".ProgressSizeText"), speed: shown(".DownloadSpeedText"), button: action.textContent,
            disabled: action.classList.contains("disabled"), ring: q(".Icon_ProgressCircle") !== null,
            repair: shown("#Button_Repair") !== null, bar: Math.round(bar * 100)};)js";

// From now on the page reads the session's or the torrent's status with changes laid over
// what the native side answers (arguments[0] holds them by kind, "session" or "torrent"):
// states and figures that a small download never reaches. Only whole records are changed:
// the driver parses the changes themselves with JSON.parse too. `window.statusReads` counts
// the records of each kind read since then.
constexpr const char* statusRewriteScript = R"js(
    if (!window.statusRewrite) {
      const parse = JSON.parse;
      window.statusRewrite = {};
      window.statusReads = {session: 0, torrent: 0};
      JSON.parse = (text, reviver) => {
        const value = parse(text, reviver);
        if (value === null || typeof value !== "object") return value;
        const keys = Object.keys(value).join();
        const kind = keys.endsWith("trackerURLs") ? "torrent" : keys === "errorSet,state" ? "session" : null;
        if (kind) window.statusReads[kind] += 1;
        return kind && window.statusRewrite[kind] ? Object.assign(value, window.statusRewrite[kind]) : value;
      };
    }
    Object.assign(window.statusRewrite, arguments[0]);)js";

// Records every state line the page shows from now on in `window.recordedStates`.
constexpr const char* recordStatesScript = R"js(
    window.recordedStates = [];
    const line = document.querySelector(".ProgressStateText");
    new MutationObserver(() => window.recordedStates.push(line.textContent))
      .observe(line, {childList: true, characterData: true, subtree: true});)js";

const json defaultLauncherConfig = {
    {"configVersion", "1.0.0pa"},     {"bP2PEnabled", false},       {"bEnableUPNP", false},
    {"bSpecifyListenPort", false},    {"listenPort", 0},            {"bEnableDownloadRateLimit", false},
    {"downloadRateLimit", 4000},      {"bEnableUploadRateLimit", false}, {"uploadRateLimit", 2000},
    {"gameInstallationDir", ""},
};

// launcher_config.toml of `folder` with `changes` over the defaults.
void writeLauncherConfig(const std::filesystem::path& folder, const json& changes)
{
    json config = defaultLauncherConfig;
    config.update(changes);
    std::string text = "[LauncherConfig]\n";
    for (const auto& [key, value] : config.items()) {
        text += key + " = " + value.dump() + "\n";
    }
    testing::writeFile(folder / "config" / "launcher_config.toml", text);
}

// The keys and values of launcher_config.toml as JSON.
json readLauncherConfig(const std::filesystem::path& folder)
{
    json config = json::object();
    for (const auto& line : testing::readLines(folder / "config" / "launcher_config.toml")) {
        const auto equals = line.find(" = ");
        if (!line.starts_with("#") && equals != std::string::npos) {
            config[line.substr(0, equals)] = json::parse(line.substr(equals + 3));
        }
    }
    return config;
}

class GamePageTest : public ::testing::Test {
protected:
    // The services of `httpsHosts` serve https, the others plain http.
    explicit GamePageTest(const std::vector<LauncherWebServices::Host>& httpsHosts = {}) : services(httpsHosts)
    {
        answerManifest(200, game.manifestDocument());
        services.crashReportIngest.answer("POST", testing::crashReportEnvelopePath, FakeReply::json("{}"));
    }

    // The launcher's environment: its services, and the desktop's start-up ID, as the desktop
    // starts it.
    std::map<std::string, std::string> endpoints() const { return testing::withStartUpId(services.launcherEnvironment()); }

    void answerManifest(int status, const std::string& body)
    {
        services.contentDelivery.answer("GET", testing::fileManifestPath, FakeReply::text(body, "application/json", status));
    }

    void answerArticles(int status, const std::string& body)
    {
        services.gameSite.answer("GET", testing::articlesPath, FakeReply::text(body, "application/json", status));
    }

    std::vector<std::string> crashReports() const { return testing::crashReportExceptions(services.crashReportIngest); }

    // The game page loaded the way the login page loads it.
    static void openGamePage(LauncherWindow& window)
    {
        window.waitForLoginPage();
        loadGamePage(window);
    }

    // The game page as a login with the session token `token` opens it.
    static void openGamePageAfterLogin(LauncherWindow& window, const std::string& token)
    {
        window.waitForLoginPage();
        window.script("LauncherManager.setAccountSessionLoginReplyJSON(arguments[0], arguments[1])",
                      json::array({R"({"success": true, "accountName": "Ada"})", token}));
        loadGamePage(window);
    }

    // Loads the game page anew and waits until the new one (not the page that was there) shows.
    static void loadGamePage(LauncherWindow& window)
    {
        window.script("window.zelvaneOldPage = true");
        testing::runLater(window, "Window.this.MainFrame.load_GamePage()");
        ASSERT_TRUE(testing::waitForNewPage(window, "/pages/game_page/game_page.html"));
        ASSERT_TRUE(window.pageAnswers("return document.querySelector('#Button_TaskAction') !== null"));
    }

    static json pageView(LauncherWindow& window) { return window.script(pageViewScript); }

    // Waits until the page's state line reads `text`.
    static bool stateIs(LauncherWindow& window, const std::string& text)
    {
        return window.pageAnswers("return document.querySelector('.ProgressStateText')?.textContent === " +
                                  json(text).dump());
    }

    std::uintmax_t publishedBytes() const
    {
        std::uintmax_t bytes = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(game.gameFolder())) {
            bytes += entry.is_regular_file() ? entry.file_size() : 0;
        }
        return bytes;
    }

    // Every published file lies in the installation with the same bytes.
    void expectInstalledLikePublished(LauncherWindow& window)
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(game.gameFolder())) {
            if (entry.is_regular_file()) {
                const auto relative = std::filesystem::relative(entry.path(), game.gameFolder());
                EXPECT_EQ(testing::readFile(window / "Games" / "Orbivale" / relative), testing::readFile(entry.path()))
                    << relative;
            }
        }
    }

    static void rewriteStatus(LauncherWindow& window, const std::string& kind, const json& changes)
    {
        rewriteStatuses(window, {{kind, changes}});
    }

    // Changes of both kinds at once: no tick comes between them.
    static void rewriteStatuses(LauncherWindow& window, const json& changesByKind)
    {
        window.script(statusRewriteScript, json::array({changesByKind}));
    }

    // The log records so far whose message holds `text`; a last line that is still being
    // written does not count.
    static std::size_t logCount(LauncherWindow& window, const std::string& text)
    {
        std::size_t count = 0;
        for (const auto& line : testing::readLines(window / "log" / "log.txt")) {
            const json record = json::parse(line, nullptr, false);
            count += record.is_object() && record.value("message", "").find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // Waits until the log holds each text as often as given (it is flushed every 5 s).
    static void expectLogCounts(LauncherWindow& window, const std::map<std::string, std::size_t>& counts)
    {
        testing::waitUntil(
            [&] {
                for (const auto& [text, count] : counts) {
                    if (logCount(window, text) != count) return false;
                }
                return true;
            },
            std::chrono::seconds(15));
        for (const auto& [text, count] : counts) {
            EXPECT_EQ(logCount(window, text), count) << text;
        }
    }

    static std::vector<nlohmann::ordered_json> messageBoxes(LauncherWindow& window)
    {
        return testing::readJsonLines(window / "message_boxes.jsonl");
    }

    testing::LauncherWebServices services;
    testing::PublishedGame game{ZELVANE_LAUNCHER_PROGRAM};
    testing::GameNews news{services.gameSite};
};

// The login page as a player fills it: e-mail, password, "Remember me", then the login.
void logIn(LauncherWindow& window, const std::string& email, const std::string& password)
{
    ASSERT_TRUE(window.pageAnswers("return !document.querySelector('#LoginPage-LoginButton .LoginPage-ProgressCircle')"));
    window.driver().find("#emailTextbox").sendKeys(email);
    window.driver().find("#passwordTextbox").sendKeys(password);
    window.driver().find("#LoginPage-RememberMeContainer p").click();
    window.driver().find("#LoginPage-LoginButton").click();
}

bool gamePageShown(LauncherWindow& window)
{
    return window.pageAnswers("return location.pathname === '/pages/game_page/game_page.html' &&"
                              " document.querySelector('#Button_TaskAction') !== null");
}

// What the fake game client recorded of each start: its arguments and working folder.
std::vector<nlohmann::ordered_json> gameClientStarts(const LauncherWindow& window)
{
    const auto calls = window / "Games" / "Orbivale" / "KY_GameClient.exe.calls";
    return std::filesystem::exists(calls) ? testing::readJsonLines(calls) : std::vector<nlohmann::ordered_json>();
}

// PLAY starts the game client once with the session's token and the environment that the
// launcher started with (none of the variables that it set for its own start), but the
// desktop's start-up ID, and the launcher ends.
void expectPlayStartsTheGame(LauncherWindow& window, const std::string& token)
{
    const auto launcherEnvironment = testing::startEnvironmentWithoutStartUpIdOf(window.program().processId());
    testing::runLater(window, "document.querySelector('#Button_TaskAction').click()");
    ASSERT_EQ(window.program().waitForExit(std::chrono::seconds(20)), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return gameClientStarts(window).size() == 1; }));
    EXPECT_EQ(gameClientStarts(window)[0]["argv"][0], "-LauncherSessionToken=" + token);
    EXPECT_EQ(gameClientStarts(window)[0]["environment"], launcherEnvironment);
}

// From a fresh folder: login, INSTALL, the check and the download with their texts, LOGOUT
// while it downloads, login again, "Ready" and PLAY; then the second start, which logs in
// with the remembered token and finds the game installed.
TEST_F(GamePageTest, FromLoginThroughInstallToPlayAndTheSecondStartFindsTheGameInstalled)
{
    testing::TemporaryFolder run;
    const std::string paddedToken = "VE9LRU4tQg==";
    services.launcherInfo.answer("GET", testing::launcherInfoPath,
                                 FakeReply::json(testing::launcherInfo(testing::runningVersion)));
    services.accountApi.answer("POST", testing::sessionLoginPath, testing::loginSuccess("TOKEN-A"));
    answerArticles(200, news.fourArticles().dump());
    // The web seed sends half the game and holds the rest: the download is still going when
    // the page is looked at and at LOGOUT.
    game.webSeed().holdAfter(publishedBytes() / 2);
    {
        LauncherWindow window(run.path(), endpoints());
        window.waitForLoginPage();
        logIn(window, "ada@example.com", "correct horse");
        ASSERT_TRUE(gamePageShown(window));
        ASSERT_TRUE(stateIs(window, "Ready to Install"));
        EXPECT_EQ(pageView(window)["button"], "INSTALL");
        EXPECT_EQ(pageView(window)["disabled"], false);
        window.screenshots("road-1-ready-to-install");

        window.script(recordStatesScript);
        window.driver().find("#Button_TaskAction").click();
        json view;
        ASSERT_TRUE(testing::waitUntil([&] {
            view = pageView(window);
            return view["state"] == "Downloading" && view["percentage"] != "( 0.0% )";
        })) << view.dump();
        EXPECT_TRUE(std::regex_match(view["percentage"].get<std::string>(), std::regex(R"(\( \d+\.\d% \))")));
        const std::string wanted = fmt::format("{:.1f}", static_cast<double>(publishedBytes()) / 1000000);
        EXPECT_TRUE(std::regex_match(view["size"].get<std::string>(), std::regex(R"(\[ \d+\.\d / )" + wanted + R"( MB \])")))
            << view["size"];
        EXPECT_TRUE(std::regex_match(view["speed"].get<std::string>(), std::regex(R"(\d+\.\d\d MB/s)")))
            << view["speed"];
        EXPECT_EQ(window.script("return window.recordedStates[0]"), "Checking: File Integrity");
        window.screenshots("road-2-downloading");

        // LOGOUT forgets the token and shows the login page; the download goes on: the torrent
        // takes the next quarter that the web seed lets go.
        window.script("window.zelvaneOldPage = true");
        testing::runLater(window, "document.querySelector('#Button_Logout').click()");
        ASSERT_TRUE(testing::waitForNewPage(window, "/pages/login_page/login_page.html"));
        EXPECT_EQ(testing::rememberedUser(window).lastAuthToken, "");
        const auto downloaded = [&] {
            return window.script("return JSON.parse(NativeGamePage.getTorrentInfoJSONString()).totalDownloadedBytes")
                .get<std::int64_t>();
        };
        const std::int64_t atLogout = downloaded();
        game.webSeed().holdAfter(publishedBytes() * 3 / 4);
        EXPECT_TRUE(testing::waitUntil([&] { return downloaded() > atLogout; }));

        // The next game page takes the running download up and brings it to "Ready". This
        // token ends in base64 padding, which it keeps on its way to the game.
        services.accountApi.answer("POST", testing::sessionLoginPath, testing::loginSuccess(paddedToken));
        window.waitForLoginPage();
        logIn(window, "ada@example.com", "correct horse");
        ASSERT_TRUE(gamePageShown(window));
        game.webSeed().release();
        ASSERT_TRUE(testing::waitUntil([&] { return stateIs(window, "Ready"); }, std::chrono::seconds(60)));
        // The bar grows to its full width.
        EXPECT_TRUE(testing::waitUntil([&] { return (view = pageView(window))["bar"] == 100; })) << view.dump();
        EXPECT_EQ(view["button"], "PLAY");
        EXPECT_EQ(view["disabled"], false);
        window.screenshots("road-3-ready");
        expectInstalledLikePublished(window);

        // PLAY starts the game client with the session's token and the game world's address,
        // in the launcher's folder, and the launcher ends.
        testing::runLater(window, "document.querySelector('#Button_TaskAction').click()");
        ASSERT_EQ(window.program().waitForExit(std::chrono::seconds(20)), 0);
        ASSERT_TRUE(testing::waitUntil([&] { return gameClientStarts(window).size() == 1; }));
        const auto start = gameClientStarts(window)[0];
        EXPECT_EQ(start["argv"], json::array({"-LauncherSessionToken=" + paddedToken,
                                              "-GWSIPAddr=" + std::string(settings::gameWorldServerAddress)}));
        EXPECT_EQ(start["cwd"], run.path().string());
    }

    // The second start logs in with the remembered token and checks the installed game
    // without asking the web seed for any data.
    const int dataRequests = game.webSeed().dataRequests();
    services.accountApi.answer("POST", testing::sessionLoginPath, testing::loginSuccess("TOKEN-C"));
    LauncherWindow window(run.path(), endpoints());
    ASSERT_TRUE(gamePageShown(window));
    EXPECT_EQ(json::parse(services.accountApi.requestsTo(testing::sessionLoginPath).back().body)["previousSessionToken"],
              paddedToken);
    ASSERT_TRUE(stateIs(window, "Ready"));
    EXPECT_EQ(game.webSeed().dataRequests(), dataRequests);
    EXPECT_EQ(window.script("return LauncherManager.getSessionToken()"), "TOKEN-C");
}

// The launcher information and the game file manifest come over https, from hosts whose
// certificate the tests' authority signed, which the launcher trusts through SSL_CERT_FILE.
class GamePageOverHttpsTest : public GamePageTest {
protected:
    GamePageOverHttpsTest() : GamePageTest({&LauncherWebServices::launcherInfo, &LauncherWebServices::contentDelivery})
    {
    }
};

TEST_F(GamePageOverHttpsTest, TheLoginPageReadsTheLauncherInformationAndTheGamePageTheManifestOverHttps)
{
    services.launcherInfo.answer("GET", testing::launcherInfoPath,
                                 FakeReply::json(testing::launcherInfo(testing::runningVersion)));
    services.accountApi.answer("POST", testing::sessionLoginPath, testing::loginSuccess("TOKEN-S"));
    LauncherWindow window(endpoints());
    window.waitForLoginPage();
    logIn(window, "ada@example.com", "correct horse");
    ASSERT_TRUE(gamePageShown(window));
    ASSERT_TRUE(stateIs(window, "Ready to Install")) << pageView(window).dump();
    EXPECT_EQ(services.launcherInfo.requestsTo(testing::launcherInfoPath).size(), 1u);
    EXPECT_EQ(services.contentDelivery.requestsTo(testing::fileManifestPath).size(), 1u);
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Fetching launcher data from: " +
                                   services.launcherInfo.url(testing::launcherInfoPath)));
    EXPECT_TRUE(services.launcherInfo.url().starts_with("https://127.0.0.1:"));
}

// The documents whose trust rests on https never come over plain http: a redirect there fails
// the request before anything is asked of the plain host, and each page takes its road for a
// request that failed, with the refusal in its log.
TEST_F(GamePageOverHttpsTest, NoDocumentFollowsARedirectFromHttpsToPlainHttp)
{
    testing::FakeWebService plain;
    const std::string updateFile = "/launcher/22.2.4/ZelvaneLauncher.exe";
    struct Row {
        std::string name;
        testing::FakeWebService* service;
        std::string path;
        std::string shownSelector;
        std::string shown;
        std::string logged;
    };
    const std::vector<Row> rows = {
        {"launcher information", &services.launcherInfo, testing::launcherInfoPath, "#LoginPage-ErrorBox",
         "Unable to retrieve launcher information data. Please ensure launcher is allowed to bypass firewall.",
         "Sciter.JS: Login Page - Launcher Data Retrieval failed: "},
        {"file manifest", &services.contentDelivery, testing::fileManifestPath, ".ProgressStateText",
         "Error:Unable to fetch file manifest", "Sciter.JS: Game Page - The file manifest could not be read: "},
        {"self-update file", &services.contentDelivery, updateFile, ".ProgressStateText",
         "Error: Unable to download required files. Please update the firewall configuration if needed, and ensure "
         "that Zelvane Launcher is able to connect to internet.",
         "Sciter.JS: Launcher Self Update: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool selfUpdate = row.path == updateFile;
        const json files = json::array({{{"fileRelativeURL", "ZelvaneLauncher.exe"},
                                         {"totalBytes", 6},
                                         {"checksum", std::string(43, 'A')}}});
        services.launcherInfo.answer(
            "GET", testing::launcherInfoPath,
            FakeReply::json(selfUpdate ? testing::launcherInfo("22.2.4", files, services.contentDelivery.url("/launcher/22.2.4"))
                                       : testing::launcherInfo(testing::runningVersion)));
        plain.answer("GET", row.path, FakeReply::text("plain!"));
        row.service->answer("GET", row.path,
                            FakeReply::text("", "text/plain", 302).withHeader("Location", plain.url(row.path)));
        testing::TemporaryFolder run;
        LauncherWindow window(run.path(), endpoints());
        if (row.path == testing::fileManifestPath) {
            openGamePage(window);
        }
        ASSERT_TRUE(window.pageAnswers("return document.querySelector(" + json(row.shownSelector).dump() +
                                       ")?.textContent === " + json(row.shown).dump()));
        EXPECT_TRUE(window.logContains(row.logged + "Refused the redirect from " + row.service->url(row.path) +
                                       "?dummy-variable="));
        EXPECT_TRUE(window.logContains(" to the plain http address " + plain.url(row.path) +
                                       ": a request made over https does not go on over plain http."));
        EXPECT_TRUE(plain.requests().empty()) << "nothing is asked of the plain host";
        EXPECT_FALSE(std::filesystem::exists(window / "self_update" / "ZelvaneLauncher.exe"));
        row.service->forget("GET", row.path);
    }
}

// A game of one file, the game client alone, comes from the web seed to "Ready" and PLAY.
TEST_F(GamePageTest, AGameOfOneFileDownloadsToReadyAndPlays)
{
    testing::PublishedGame oneFile{ZELVANE_LAUNCHER_PROGRAM, {testing::demoGameFiles().front()}};
    answerManifest(200, oneFile.manifestDocument());
    testing::TemporaryFolder run;
    writeLauncherConfig(run.path(), {{"gameInstallationDir", "installed"}});
    LauncherWindow window(run.path(), endpoints());
    openGamePageAfterLogin(window, "TOKEN-1");
    ASSERT_TRUE(testing::waitUntil([&] { return stateIs(window, "Ready"); }, std::chrono::seconds(60)))
        << pageView(window).dump();
    EXPECT_EQ(testing::readFile(window / "Games" / "Orbivale" / "KY_GameClient.exe"),
              testing::readFile(oneFile.gameFolder() / "KY_GameClient.exe"));
    EXPECT_TRUE(crashReports().empty());
    expectPlayStartsTheGame(window, "TOKEN-1");
}

// SIGTERM while the game downloads ends the launcher as its close button does: the torrent
// session shuts down with the engine, and the log holds that to its last line. A second SIGTERM
// 50 ms later, while that shutdown runs, is the same request.
TEST_F(GamePageTest, SigtermDuringADownloadShutsTheTorrentSessionDownWithTheEngine)
{
    for (const int count : {1, 2}) {
        SCOPED_TRACE(std::to_string(count) + " SIGTERM");
        testing::TemporaryFolder run;
        writeLauncherConfig(run.path(), {{"gameInstallationDir", "installed"}});
        // Each run has a seed of its own: the requests that the launcher before it left waiting
        // at the hold would take what the seed lets go next, and leave this run nothing.
        testing::PublishedGame published{ZELVANE_LAUNCHER_PROGRAM};
        answerManifest(200, published.manifestDocument());
        published.webSeed().holdAfter(publishedBytes() / 2);
        LauncherWindow window(run.path(), endpoints());
        openGamePageAfterLogin(window, "TOKEN-1");
        ASSERT_TRUE(testing::waitUntil([&] {
            return window.script("return JSON.parse(NativeGamePage.getTorrentInfoJSONString()).totalDownloadedBytes")
                       .get<std::int64_t>() > 0;
        }));
        window.sendSignal(SIGTERM, count);
        EXPECT_EQ(window.program().waitForExit(), 0);
        window.expectEndedWhole({"Sending Shutdown Request to Managers", "Force shutting down TorrentManager",
                                 "TorrentManager Session has shut-down."});
    }
}

TEST_F(GamePageTest, ProgressTextsFollowTheTorrentAndRepairChecksAgain)
{
    // Any stored folder starts the check at once, in "./Games".
    testing::TemporaryFolder run;
    writeLauncherConfig(run.path(), {{"gameInstallationDir", "/somewhere/else"}});
    game.webSeed().holdAfter(publishedBytes() / 2);
    LauncherWindow window(run.path(), endpoints());
    openGamePage(window);
    ASSERT_TRUE(window.pageAnswers("return ['Checking: File Integrity', 'Downloading'].includes("
                                   "document.querySelector('.ProgressStateText')?.textContent)"));

    const auto requests = services.contentDelivery.requestsTo(testing::fileManifestPath);
    ASSERT_FALSE(requests.empty());
    ASSERT_TRUE(requests[0].query.starts_with("dummy-variable=")) << requests[0].query;
    EXPECT_GT(std::stoll(requests[0].query.substr(std::string("dummy-variable=").size())), 1700000000000LL);
    for (const auto& [name, value] : std::map<std::string, std::string>{{"Accept", "application/json"},
                                                                        {"Content-Type", "application/json"},
                                                                        {"Cache-Control", "no-store"},
                                                                        {"pragma", "no-store"}}) {
        EXPECT_EQ(requests[0].header(name), value) << name;
    }

    struct Row {
        json torrent;
        json view;
    };
    const std::vector<Row> rows = {
        // A fresh record: task 0, nothing known yet.
        {{{"currentTask", 0}, {"taskProgress", 0}},
         {{"state", "Checking: File Integrity"}, {"percentage", "( 0.0% )"}, {"size", nullptr}, {"speed", nullptr},
          {"button", "PLAY"}, {"disabled", true}, {"repair", false}, {"bar", 0}}},
        {{{"currentTask", 5}, {"taskProgress", 0.4530000090599060}},
         {{"state", "Checking: File Integrity"}, {"percentage", "( 45.3% )"}, {"size", nullptr}, {"speed", nullptr}}},
        {{{"currentTask", 2}, {"taskProgress", 0.5}, {"totalDownloadedBytes", 500000}, {"totalWantedBytes", 1000000},
          {"downloadRateInBytesPerSecond", 123456}},
         {{"state", "Downloading"}, {"percentage", "( 50.0% )"}, {"size", "[ 500.0 / 1000.0 kB ]"},
          {"speed", "123.46 kB/s"}, {"button", "PLAY"}, {"disabled", true}, {"bar", 50}}},
        {{{"currentTask", 2}, {"taskProgress", 0.25}, {"totalDownloadedBytes", 250000}, {"totalWantedBytes", 1000001},
          {"downloadRateInBytesPerSecond", 4000}},
         {{"percentage", "( 25.0% )"}, {"size", "[ 0.3 / 1.0 MB ]"}, {"speed", "0.00 MB/s"}}},
        {{{"currentTask", 2}, {"taskProgress", 0.5}, {"totalDownloadedBytes", 12500000000LL},
          {"totalWantedBytes", 25000000000LL}, {"downloadRateInBytesPerSecond", 2000000000}},
         {{"size", "[ 12.5 / 25.0 GB ]"}, {"speed", "2.00 GB/s"}}},
        // Seeding is as ready as finished: a full bar whatever the record's progress.
        {{{"currentTask", 4}, {"taskProgress", 0.5}},
         {{"state", "Ready"}, {"percentage", nullptr}, {"size", nullptr}, {"speed", nullptr}, {"button", "PLAY"},
          {"disabled", false}, {"repair", true}, {"bar", 100}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.torrent.dump());
        rewriteStatus(window, "torrent", row.torrent);
        json view;
        const bool shown = testing::waitUntil(
            [&] {
                view = pageView(window);
                for (const auto& [key, value] : row.view.items()) {
                    if (view.value(key, json()) != value) return false;
                }
                return true;
            },
            std::chrono::seconds(5), std::chrono::milliseconds(100));
        EXPECT_TRUE(shown) << view.dump();
    }
    window.screenshots("game-ready-large-figures");

    // The real download comes through to its end.
    window.script("window.statusRewrite.torrent = null");
    game.webSeed().release();
    ASSERT_TRUE(window.pageAnswers("return JSON.parse(NativeGamePage.getTorrentInfoJSONString()).currentTask === 4"));
    ASSERT_TRUE(stateIs(window, "Ready"));
    expectInstalledLikePublished(window);
    EXPECT_EQ(readLauncherConfig(run.path())["gameInstallationDir"], (run / "Games").string());
    EXPECT_TRUE(crashReports().empty());

    // Repair checks every file again and comes back to "Ready". The check of this small game can
    // end between two ticks of the page, so the page may never show it; whatever it shows on the
    // way is the checking text.
    const auto checks = [&] { return logCount(window, "Name: Orbivale. Torrent is checking files."); };
    const std::size_t before = checks();
    window.script(recordStatesScript);
    window.driver().find("#Button_Repair").click();
    EXPECT_TRUE(testing::waitUntil([&] { return checks() > before; }, std::chrono::seconds(15)));
    ASSERT_TRUE(stateIs(window, "Ready"));
    for (const auto& shown : window.script("return window.recordedStates")) {
        EXPECT_TRUE(shown == "Checking: File Integrity" || shown == "Ready") << shown;
    }

    // A status of the wrong shape is an error state with a line that says so, no report.
    rewriteStatus(window, "session", {{"errorSet", "not a list"}});
    ASSERT_TRUE(stateIs(window, "Error:Unable to read the download status."));
    expectLogCounts(window, {{R"(Game Page - Unreadable download status: {"errorSet":"not a list","state":)", 1}});
    EXPECT_TRUE(crashReports().empty());

    // The next page takes the finished download up; a file error alone shows its own text.
    loadGamePage(window);
    ASSERT_TRUE(stateIs(window, "Ready"));
    rewriteStatus(window, "torrent", {{"errorSet", {4}}});
    ASSERT_TRUE(stateIs(window, "Error:Session Failed: File error. Please ensure that launcher has the required "
                                "administrator rights."));
    ASSERT_TRUE(testing::waitUntil([&] { return !crashReports().empty(); }));
    EXPECT_EQ(crashReports(), std::vector<std::string>{"Torrent Error Exception\n"});

    // A session error ends the tick before the torrent's status is read: a torrent status that
    // could not be read does not hide it.
    loadGamePage(window);
    ASSERT_TRUE(stateIs(window, "Ready"));
    rewriteStatuses(window, {{"session", {{"errorSet", {1}}}}, {"torrent", {{"errorSet", "not a list"}}}});
    ASSERT_TRUE(stateIs(window, "Error:Session Failed: Listen Failed. Please change the listen port from settings."));
    EXPECT_EQ(window.script("return window.statusReads.torrent"), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return crashReports().size() == 2; }));
    EXPECT_TRUE(crashReports().back().starts_with("Session Error Exception\n")) << crashReports().back();
}

// Errors that end the page's polling: the state line, one crash report, nothing after it.
TEST_F(GamePageTest, ErrorsStopThePageWithTheirTextAndOneReport)
{
    struct Row {
        std::string name;
        json config;
        std::string manifest;
        // The texts the page may show: the first poll that sees an error picks it.
        std::vector<std::string> states;
        std::string report;
    };
    const json installed = {{"gameInstallationDir", "C:\\Games"}};
    const std::vector<Row> rows = {
        {"damaged manifest text", installed, "{\"baseUrl\": \"x\", \"fileManifest\": \"\xff\xfe@@ not base64url\"}",
         {"Error:Session Failed: Unable to add manifest."}, "Torrent Error Exception\n"},
        // A taken port is no failure: the session listens on the next free one or one the system
        // picks. A port that cannot exist, from a settings file edited by hand, is.
        {"listen port that cannot exist",
         {{"gameInstallationDir", "installed"}, {"bP2PEnabled", true}, {"bSpecifyListenPort", true},
          {"listenPort", 70000}},
         game.manifestDocument(), {"Error:Session Failed: Listen Failed. Please change the listen port from settings."},
         "Session Error Exception\n"},
        // libtorrent reports the file error and then a torrent error: codes 4, then 0 and 4, where
        // the smallest code picks the text. A poll between the two sees the file error alone.
        {"game folder is a file", installed, game.manifestDocument(),
         {"Error:Session Failed: Unknown error.",
          "Error:Session Failed: File error. Please ensure that launcher has the required administrator rights."},
         "Torrent Error Exception\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::TemporaryFolder run;
        writeLauncherConfig(run.path(), row.config);
        if (row.name == "game folder is a file") {
            testing::writeFile(run / "Games" / "Orbivale", "not a folder");
        }
        answerManifest(200, row.manifest);
        const std::size_t reportsBefore = crashReports().size();
        LauncherWindow window(run.path(), endpoints());
        openGamePage(window);
        ASSERT_TRUE(window.pageAnswers("return " + json(row.states).dump() +
                                       ".includes(document.querySelector('.ProgressStateText')?.textContent)"))
            << pageView(window).dump();
        const json state = pageView(window)["state"];
        EXPECT_EQ(pageView(window)["button"], "PLAY");
        EXPECT_EQ(pageView(window)["disabled"], true);
        ASSERT_TRUE(testing::waitUntil([&] { return crashReports().size() > reportsBefore; }));
        // Polling has stopped: no second report, the state stays.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto reports = crashReports();
        ASSERT_EQ(reports.size(), reportsBefore + 1);
        EXPECT_TRUE(reports.back().starts_with(row.report)) << reports.back();
        EXPECT_EQ(pageView(window)["state"], state);
        if (row.name == "game folder is a file") {
            window.screenshots("game-errored");
        }
    }
}

// The torrent's error texts name the game folder, here below the player's home folder, which
// names the player: the crash report names it "~".
TEST_F(GamePageTest, CrashReportsNameNoPathUnderTheHomeFolder)
{
    testing::TemporaryFolder run;
    writeLauncherConfig(run.path(), {{"gameInstallationDir", "installed"}});
    testing::writeFile(run / "Games" / "Orbivale", "not a folder");
    auto environment = endpoints();
    environment["HOME"] = run.path().string();
    LauncherWindow window(run.path(), environment);
    openGamePage(window);
    ASSERT_TRUE(testing::waitUntil([&] { return !crashReports().empty(); }));
    const std::string report = crashReports()[0];
    EXPECT_TRUE(report.starts_with("Torrent Error Exception\n")) << report;
    EXPECT_NE(report.find("~/Games/Orbivale"), std::string::npos) << report;
    const std::string event = testing::crashReportEvents(services.crashReportIngest)[0].dump();
    EXPECT_EQ(event.find(run.path().string()), std::string::npos) << event;
}

// A status that the page does not know ends the launcher after the fatal box; a manifest that
// cannot be had or read is an error state without a report.
TEST_F(GamePageTest, UnknownStatusIsFatalAndAnUnreadableManifestAnError)
{
    const std::string support = "Please contact support@zelvane.example.";
    struct Row {
        std::string kind;
        json status;
        std::string box;
        std::string log;
    };
    const std::vector<Row> rows = {
        {"torrent", {{"currentTask", 1}}, "Error: Programming error occured. Unknown torrentInfo.currentTask. " + support,
         "Game Page - Programming error occured. Unknown torrentInfo.currentTask."},
        {"torrent", {{"errorSet", {9}}}, "Error: Unknown p2p library error occured. " + support,
         "Game Page - Unknown p2p library error occured. Aborting program."},
        {"session", {{"errorSet", {2, 7}}}, "Error: Unknown p2p library error occured. " + support,
         "Game Page - Unknown p2p library error occured. Aborting program."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status.dump());
        testing::TemporaryFolder run;
        writeLauncherConfig(run.path(), {{"gameInstallationDir", "installed"}});
        LauncherWindow window(run.path(), endpoints());
        openGamePage(window);
        rewriteStatus(window, row.kind, row.status);
        ASSERT_TRUE(window.program().waitForExit(std::chrono::seconds(20)).has_value());
        const auto boxes = messageBoxes(window);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]["message"], row.box);
        EXPECT_EQ(boxes[0]["title"], "Zelvane Launcher");
        EXPECT_EQ(logCount(window, "Sciter.JS: " + row.log), 1u);
    }
    // An error code is reported before the box, as every error is.
    const std::size_t reportsOfFatalRows = 2;
    ASSERT_TRUE(testing::waitUntil([&] { return crashReports().size() == reportsOfFatalRows; }));

    struct ManifestRow {
        std::string name;
        int status;
        std::string body;
    };
    const std::vector<ManifestRow> manifests = {
        {"not found", 404, "Not Found"},
        {"not JSON", 200, "<html>maintenance</html>"},
        {"no fileManifest", 200, R"({"baseUrl": "http://127.0.0.1/files/"})"},
        {"fileManifest a number", 200, R"({"fileManifest": 123456789012345678901234567890})"},
        {"a list", 200, "[1, 2, 3]"},
        {"a usable document larger than the page takes", 200,
         testing::beyondByteBound(json::parse(game.manifestDocument()), testing::fileManifestBounds)},
    };
    LauncherWindow window(endpoints());
    window.waitForLoginPage();
    for (const auto& row : manifests) {
        SCOPED_TRACE(row.name);
        answerManifest(row.status, row.body);
        loadGamePage(window);
        ASSERT_TRUE(stateIs(window, "Error:Unable to fetch file manifest"));
        EXPECT_EQ(pageView(window)["button"], "PLAY");
    }
    // One line for each, and what was wrong where the document itself was.
    expectLogCounts(window, {{"Sciter.JS: Game Page - Unable to fetch file manifest", manifests.size()},
                             {"Sciter.JS: Game Page - The file manifest could not be read: ", 3},
                             {"Sciter.JS: Game Page - The file manifest could not be read: The response's body ", 1},
                             {"Sciter.JS: Game Page - The file manifest document holds no fileManifest text.", 3}});
    EXPECT_EQ(crashReports().size(), reportsOfFatalRows);
    EXPECT_FALSE(std::filesystem::exists(window / "Games")) << "no download was started";
}

// A recording `xdg-open` first in PATH: the addresses that `launch` opened, one a line.
class OpenedAddresses {
public:
    OpenedAddresses()
    {
        testing::writeFile(tools / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + (tools / "opened.txt").string() + "'\n");
        std::filesystem::permissions(tools / "xdg-open", std::filesystem::perms::owner_all);
    }

    std::string path() const { return tools.path().string() + ":" + std::getenv("PATH"); }
    // Waits until `count` addresses were opened and answers them.
    std::vector<std::string> wait(std::size_t count) const
    {
        return testing::waitForLines(tools / "opened.txt", count);
    }

private:
    testing::TemporaryFolder tools;
};

constexpr const char* tilesScript = R"js(
    return ["#Article_Main", "#Article_SubArticleTop", "#Article_SubArticleBottom"].map((id) => {
      const tile = document.querySelector(id);
      const text = (selector) => tile.querySelector(selector)?.textContent ?? null;
      const image = tile.querySelector("img");
      const shown = image?.src.startsWith("blob:") && image.complete && image.naturalWidth > 0;
      return {image: image ? (shown ? `${image.naturalWidth}x${image.naturalHeight}` : "not shown") : null,
              date: text(".Article_DateText"),
              title: text(".Article_TitleText"), more: text(".Article_ReadMore")};
    });)js";

// A tile of `article`, showing its picture (every picture of the news is 480 x 270 pixels).
json tile(const json& article)
{
    return {{"image", "480x270"}, {"date", article["articleDateText"]},
            {"title", article["articleTitleText"]}, {"more", "READ MORE"}};
}

// A tile of `article` showing a picture of `image` ("1024x1024"), or its texts alone (null).
json tileShowing(const json& article, const json& image)
{
    json shown = tile(article);
    shown["image"] = image;
    return shown;
}

// A tile of `article` whose picture was refused: its texts without the picture.
json tileWithoutPicture(const json& article)
{
    return tileShowing(article, nullptr);
}

const json emptyTile = {{"image", nullptr}, {"date", nullptr}, {"title", nullptr}, {"more", nullptr}};

// Where the screen shows the page's element `selector`.
testing::Rect screenAreaOf(LauncherWindow& window, const std::string& selector)
{
    const json box = window.script("return document.querySelector(arguments[0]).getBoundingClientRect().toJSON()",
                                   json::array({selector}));
    const testing::Rect shown = window.driver().windowRect();
    return {shown.x + box["x"].get<double>(), shown.y + box["y"].get<double>(), box["width"].get<double>(),
            box["height"].get<double>()};
}

// How often the screen shows a new picture in the place of the page's element `selector`, read
// ten times over a second and a half once the page has drawn: a read counts when more than a
// quarter of its pixels differ from the read before (a frame of an animation, not a redrawn
// edge).
int changesShownIn(LauncherWindow& window, const std::string& selector)
{
    const testing::Rect area = screenAreaOf(window, selector);
    // Raw red, green and blue, as the file's ending asks of ImageMagick.
    const auto read = [&] {
        window.program().display().capture(window / "element.rgb", area);
        return testing::readFile(window / "element.rgb");
    };
    window.driver().waitForDrawing();
    int changes = 0;
    std::string before = read();
    for (int reads = 1; reads < 10; ++reads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const std::string now = read();
        std::size_t differing = 0;
        for (std::size_t at = 0; at + 2 < std::min(now.size(), before.size()); at += 3) {
            differing += now.compare(at, 3, before, at, 3) != 0 ? 1 : 0;
        }
        changes += now.size() != before.size() || differing > now.size() / 3 / 4 ? 1 : 0;
        before = now;
    }
    return changes;
}

TEST_F(GamePageTest, NewsTilesAndLinksOpenTheirAddresses)
{
    const OpenedAddresses opened;
    auto environment = endpoints();
    environment["PATH"] = opened.path();
    json articles = news.fourArticles();
    // An animation whose frames together hold fewer pixels than a picture may have.
    articles[2]["articleImgURL"] = news.animatedPicture();
    answerArticles(200, articles.dump());
    LauncherWindow window(environment);
    openGamePage(window);

    // The first three entries fill the tiles; the fourth is not used.
    const json filled = json::array({tile(articles[0]), tile(articles[1]), tile(articles[2])});
    ASSERT_TRUE(testing::waitUntil([&] { return window.script(tilesScript) == filled; }, std::chrono::seconds(15)))
        << window.script(tilesScript).dump();
    EXPECT_EQ(window.script("return document.body.textContent.includes('Never shown')"), false);
    // The small animation animates as it is; the still pictures stay still.
    EXPECT_GT(changesShownIn(window, "#Article_SubArticleBottom"), 2);
    EXPECT_EQ(changesShownIn(window, "#Article_Main"), 0);
    ASSERT_TRUE(stateIs(window, "Ready to Install"));
    window.screenshots("game-ready-to-install");

    window.driver().find("#Article_Main").click();
    window.driver().find("#Article_SubArticleBottom .Article_TitleText").click();
    window.driver().find("#Button_PatchNotes").click();
    window.driver().find("#Button_Account").click();
    EXPECT_EQ(opened.wait(4), (std::vector<std::string>{articles[0]["articleURL"], articles[2]["articleURL"],
                                                       services.gameSite.url("/patch-notes"), services.accountSite.url()}));

    // Documents that give the tiles less, or nothing.
    json partial = json::array({articles[0], articles[1], articles[2]});
    partial[1].erase("articleTitleText");
    partial[2]["articleURL"] = "file:///etc/passwd";
    // A byte that is no UTF-8 reads as the replacement character.
    json oneArticle = json::array({articles[0]});
    oneArticle[0]["articleTitleText"] = "Tide @ rising";
    std::string withInvalidUtf8 = oneArticle.dump();
    withInvalidUtf8.replace(withInvalidUtf8.find('@'), 1, "\xff");
    json withReplacement = oneArticle;
    withReplacement[0]["articleTitleText"] = "Tide \uFFFD rising";
    // Pictures that the tiles refuse: too many pixels (a few kilobytes of PNG), a local file
    // that the news from the web name, and no picture at all. The tiles show the rest.
    const testing::TemporaryFolder refusedPictures;
    testing::drawPicture(refusedPictures / "huge.png", {"-size", "3000x2000", "xc:#1b4965"});
    testing::drawPicture(refusedPictures / "local.png", {"-size", "480x270", "xc:#e09f3e"});
    services.gameSite.answer("GET", "/refused/huge.png", FakeReply::bytes(testing::readFile(refusedPictures / "huge.png")));
    services.gameSite.answer("GET", "/refused/picture.svg",
                             FakeReply::text(R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", "image/svg+xml"));
    json withRefusedPictures = json::array({articles[0], articles[1], articles[2]});
    withRefusedPictures[0]["articleImgURL"] = services.gameSite.url("/refused/huge.png");
    withRefusedPictures[1]["articleImgURL"] = "file://" + (refusedPictures / "local.png").string();
    withRefusedPictures[2]["articleImgURL"] = services.gameSite.url("/refused/picture.svg");

    // A picture that never arrives holds no other tile's picture back.
    services.gameSite.answer("GET", "/news/never.png", FakeReply::held(FakeReply::bytes("never sent")));
    json oneNeverArrives = json::array({articles[0], articles[1], articles[2]});
    oneNeverArrives[1]["articleImgURL"] = services.gameSite.url("/news/never.png");

    struct Row {
        std::string name;
        int status;
        std::string body;
        json tiles;
    };
    const std::vector<Row> rows = {
        {"one entry", 200, json::array({articles[0]}).dump(), json::array({tile(articles[0]), emptyTile, emptyTile})},
        {"an incomplete entry and a file address", 200, partial.dump(),
         json::array({tile(articles[0]), emptyTile, tile(partial[2])})},
        {"invalid UTF-8 in a title", 200, withInvalidUtf8,
         json::array({tile(withReplacement[0]), emptyTile, emptyTile})},
        {"a picture that never arrives", 200, oneNeverArrives.dump(),
         json::array({tile(articles[0]), tileWithoutPicture(articles[1]), tile(articles[2])})},
        {"pictures that the tiles refuse", 200, withRefusedPictures.dump(),
         json::array({tileWithoutPicture(articles[0]), tileWithoutPicture(articles[1]),
                      tileWithoutPicture(articles[2])})},
        {"not JSON", 200, "{ not json", json::array({emptyTile, emptyTile, emptyTile})},
        {"not found", 404, "Not Found", json::array({emptyTile, emptyTile, emptyTile})},
        {"not a list", 200, R"({"articles": []})", json::array({emptyTile, emptyTile, emptyTile})},
        {"a usable document larger than the page takes", 200, testing::beyondByteBound(articles, testing::newsBounds),
         json::array({emptyTile, emptyTile, emptyTile})},
    };
    const std::string refused = "Sciter.JS: Game Page - The articles could not be read: The response's body ";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        answerArticles(row.status, row.body);
        const std::size_t requests = services.gameSite.requestsTo(testing::articlesPath).size();
        loadGamePage(window);
        ASSERT_TRUE(testing::waitUntil([&] { return services.gameSite.requestsTo(testing::articlesPath).size() > requests; }));
        EXPECT_TRUE(testing::waitUntil([&] { return window.script(tilesScript) == row.tiles; }))
            << window.script(tilesScript).dump();
        if (row.name == "an incomplete entry and a file address") {
            // The engine opens web addresses only.
            window.driver().find("#Article_SubArticleBottom").click();
            window.driver().find("#Article_SubArticleTop").click();
        }
        if (row.name == "a usable document larger than the page takes") {
            EXPECT_TRUE(testing::waitUntil([&] { return logCount(window, refused) == 1; }));
        }
        if (row.name == "pictures that the tiles refuse") {
            // The pictures are read one after the other: the last refusal comes a moment later.
            const std::string lastRefusal = "Sciter.JS: Game Page - The picture of article 2 is not shown: ";
            EXPECT_TRUE(testing::waitUntil([&] { return logCount(window, lastRefusal) == 1; }));
        }
    }
    expectLogCounts(window, {{"Sciter.JS: Game Page - Unable to fetch articles", 3},
                             {"Sciter.JS: Game Page - The articles could not be read: ", 3},
                             {refused, 1},
                             {"Sciter.JS: Article - Unable to open file:///etc/passwd: ", 1},
                             {"Sciter.JS: Game Page - Article 1 lacks one of", 1},
                             {"Sciter.JS: Game Page - The articles document is not a list", 1},
                             {"Sciter.JS: Game Page - The picture of article 0 is not shown: " +
                                  services.gameSite.url("/refused/huge.png") +
                                  " is a picture of 3000 × 2000 pixels, more than the 4194304 it may have",
                              1},
                             {"Sciter.JS: Game Page - The picture of article 1 is not shown: the document at " +
                                  services.gameSite.url(testing::articlesPath) + " may not name the picture file://",
                              1},
                             {"Sciter.JS: Game Page - The picture of article 2 is not shown: " +
                                  services.gameSite.url("/refused/picture.svg") + " is no PNG, JPEG, GIF or WebP picture",
                              1}});
    EXPECT_EQ(opened.wait(5).size(), 4u) << "nothing more was opened";
}

// How a tile lays out the date of the top sub-article and the title of the main one: the lines
// each takes, and whether its text runs past its box (and is clipped there).
constexpr const char* tileTextLayoutScript = R"js(
    const layout = (selector) => {
      const text = document.querySelector(selector);
      const lineHeight = parseFloat(getComputedStyle(text).lineHeight);
      return {lines: Math.round(text.getBoundingClientRect().height / lineHeight),
              clipped: text.scrollWidth > text.clientWidth};
    };
    return {date: layout("#Article_SubArticleTop .Article_DateText"),
            title: layout("#Article_Main .Article_TitleText")};)js";

// Texts far longer than a tile shows are cut before the page lays them out, so the page goes
// on: the download comes to "Ready" and PLAY starts the game.
TEST_F(GamePageTest, OverlongNewsTextsAreCutAndTheDownloadStillComesToPlay)
{
    json articles = news.fourArticles();
    const auto repeated = [](const std::string& part, std::size_t size) {
        std::string text;
        while (text.size() < size) {
            text += part;
        }
        return text;
    };
    // As long as the news' bound of 1 MiB lets them be.
    articles[0]["articleTitleText"] = repeated("Season of the Tide begins ", 700 * 1000);
    articles[1]["articleDateText"] = repeated("2026-12-02 ", 300 * 1000);
    // A character outside the Basic Multilingual Plane is two UTF-16 units: it is cut whole, and
    // a text of as many of them as the limit stays whole.
    articles[2]["articleTitleText"] = repeated("\U0001F30A", 4 * 1000);
    articles[2]["articleDateText"] = repeated("\U0001F30A", 4 * 160);
    answerArticles(200, articles.dump());
    testing::TemporaryFolder run;
    writeLauncherConfig(run.path(), {{"gameInstallationDir", "installed"}});
    LauncherWindow window(run.path(), endpoints());
    openGamePageAfterLogin(window, "TOKEN-1");

    json cut = json::array({tile(articles[0]), tile(articles[1]), tile(articles[2])});
    cut[0]["title"] = articles[0]["articleTitleText"].get<std::string>().substr(0, 160) + "\u2026";
    cut[1]["date"] = articles[1]["articleDateText"].get<std::string>().substr(0, 160) + "\u2026";
    cut[2]["title"] = articles[2]["articleTitleText"].get<std::string>().substr(0, 4 * 160) + "\u2026";
    ASSERT_TRUE(testing::waitUntil([&] { return window.script(tilesScript) == cut; }, std::chrono::seconds(30)))
        << window.script(tilesScript).dump().substr(0, 2000);
    // Only the title is kept to one line; the cut date wraps over as many lines as it needs.
    const json layout = window.script(tileTextLayoutScript);
    EXPECT_EQ(layout["title"], json({{"lines", 1}, {"clipped", true}})) << layout;
    EXPECT_GT(layout["date"]["lines"], 1) << layout;
    EXPECT_EQ(layout["date"]["clipped"], false) << layout;
    ASSERT_TRUE(testing::waitUntil([&] { return stateIs(window, "Ready"); }, std::chrono::seconds(60)))
        << pageView(window).dump();
    window.screenshots("game-overlong-news");
    expectPlayStartsTheGame(window, "TOKEN-1");
}

// Pictures that would cost far more than a tile may take, each in all three tiles: what the
// game site answers, what the page logs of the pictures (nothing, when empty) and what the
// tiles show (a picture of that size, or null for their texts alone), how long the test looks
// on, and whether PLAY or the close button ends the launcher.
struct HugePictures {
    std::string name;
    std::function<FakeReply()> picture;
    std::string logged;
    json image;
    std::chrono::seconds shownFor;
    bool endsWithPlay;
};

void PrintTo(const HugePictures& row, std::ostream* out)
{
    *out << row.name;
}

constexpr testing::Animation animationAtTheBound{2048, 2048, 300};
constexpr const char* shownAsStill = "is shown as a still of its first frame: ";

// The most bytes that a tile's picture may have.
constexpr std::size_t pictureByteBound = std::size_t{4} << 20;

// Random noise that ImageMagick draws as `file` (its extension names the format) at `size`,
// with `options`, followed by bytes of 0 up to `bytes` in all: no compression makes noise
// smaller, so that its file takes about as many bytes as its pixels do, and a reader drops what
// follows a picture's end. Drawn the same every time.
std::string noiseOf(std::size_t bytes, const std::string& file, const std::string& size,
                    const std::vector<std::string>& options)
{
    const testing::TemporaryFolder folder;
    std::vector<std::string> description = {"-size", size, "-seed", "1", "xc:", "+noise", "Random"};
    description.insert(description.end(), options.begin(), options.end());
    testing::drawPicture(folder / file, description);
    std::string picture = testing::readFile(folder / file);
    if (picture.size() > bytes) {
        throw std::runtime_error(file + " of " + size + " takes " + std::to_string(picture.size()) + " bytes, more than " +
                                 std::to_string(bytes));
    }
    picture.resize(bytes, '\0');
    return picture;
}

// Endless pictures and pictures of 400 MiB are refused at their bound; animations at the pixel
// bound with many frames (one of them hiding its frames from a reader that steps over its
// blocks by the sizes that it writes), and one of many tiny frames, show a still of their first
// frame for as long as they are watched; a JPEG of 10,000 scans, which would keep its decoder
// busy for minutes, is refused; a PNG and a JPEG of noise, each of as many bytes as the bound
// allows, are shown whole, and the PNG one byte longer is refused. An APNG whose frame data its
// decoder would reach through a frame it never began (which ends the web process) shows no
// picture, or a still of its default image; a lossless WebP whose entropy image names 65,536
// groups of prefix codes, whose tables would take hundreds of MiB, is refused.
const std::vector<HugePictures> hugePictures = {
    {"Endless", [] { return FakeReply::streamed(std::size_t{1} << 40, "image/png"); }, "is not shown: ", nullptr,
     std::chrono::seconds(3), true},
    {"Of400MiB", [] { return FakeReply::generated(std::size_t{400} << 20, "image/png"); }, "is not shown: ", nullptr,
     std::chrono::seconds(3), false},
    {"AnimatedGif", [] { return FakeReply::bytes(testing::animatedGif(animationAtTheBound)); }, shownAsStill,
     "1024x1024", std::chrono::seconds(45), false},
    {"AnimatedPng",
     [] { return FakeReply::bytes(testing::animatedPng(animationAtTheBound, animationAtTheBound.frames)); },
     shownAsStill, "1024x1024", std::chrono::seconds(45), true},
    {"AnimatedWebp", [] { return FakeReply::bytes(testing::animatedWebp({2048, 2048, 2000})); }, shownAsStill,
     "1024x1024", std::chrono::seconds(45), false},
    {"GifWithHiddenFrames",
     [] {
         return FakeReply::bytes(
             testing::gifWithHiddenFrames({2048, 2048, 401}, testing::GifHiding::loopDataOfOneByte));
     },
     shownAsStill, "1024x1024", std::chrono::seconds(45), false},
    {"JpegOf10000Scans", [] { return FakeReply::bytes(testing::progressiveJpeg(2048, 2048, 10000)); }, "is not shown: ",
     nullptr, std::chrono::seconds(45), false},
    {"WebpOf91000Frames", [] { return FakeReply::bytes(testing::animatedWebp({2048, 2048, 91000})); }, shownAsStill,
     "1024x1024", std::chrono::seconds(45), false},
    {"GifOfTinyFrames", [] { return FakeReply::bytes(testing::animatedGif({1, 1, 182000})); }, shownAsStill, "1x1",
     std::chrono::seconds(45), true},
    {"NoisePngAtTheByteBound",
     [] {
         static const std::string png = noiseOf(pictureByteBound, "noise.png", "1340x1040", {"-depth", "8"});
         return FakeReply::bytes(png);
     },
     "", "1340x1040", std::chrono::seconds(3), true},
    {"NoiseJpegAtTheByteBound",
     [] {
         static const std::string jpeg = noiseOf(pictureByteBound, "noise.jpg", "1400x1020", {"-quality", "100"});
         return FakeReply::bytes(jpeg);
     },
     "", "1400x1020", std::chrono::seconds(3), true},
    {"NoisePngPastTheByteBound",
     [] {
         static const std::string png = noiseOf(pictureByteBound + 1, "noise.png", "1340x1040", {"-depth", "8"});
         return FakeReply::bytes(png);
     },
     fmt::format("is not shown: The response's body of {} bytes is larger than the {} bytes this request takes.",
                 pictureByteBound + 1, pictureByteBound),
     nullptr, std::chrono::seconds(3), false},
    {"ApngWithFrameDataBeforeItsImage",
     [] {
         return FakeReply::bytes(
             testing::apngWithMisplacedFrameData({64, 64, 1}, testing::MisplacedFrameData::beforeItsImage));
     },
     "is not shown: ", nullptr, std::chrono::seconds(3), true},
    {"ApngWithFrameDataAfterItsImage",
     [] {
         return FakeReply::bytes(testing::apngWithMisplacedFrameData(
             {64, 64, 1}, testing::MisplacedFrameData::afterItsImageWithoutControl));
     },
     shownAsStill, "64x64", std::chrono::seconds(3), true},
    {"LosslessWebpOfManyGroups",
     [] { return FakeReply::bytes(testing::losslessWebpOfManyGroups(2048, 2048, 65536)); }, "is not shown: ", nullptr,
     std::chrono::seconds(3), true},
};

// Whatever the pictures hold, the window stays at the memory of its idle page while they
// arrive and while they are shown, the tiles show their texts, and the game installs and
// starts, or the close button ends the launcher.
class HugePicturesTest : public GamePageTest, public ::testing::WithParamInterface<HugePictures> {};

TEST_P(HugePicturesTest, NeverGrowTheWindowNorStopInstallAndPlay)
{
    const HugePictures& row = GetParam();
    json articles = news.fourArticles();
    json tiles = json::array();
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/huge/" + std::to_string(i);
        articles[i]["articleImgURL"] = services.gameSite.url(path);
        services.gameSite.answer("GET", path, row.picture());
        tiles.push_back(tileShowing(articles[i], row.image));
    }
    services.gameSite.answer("GET", testing::articlesPath, FakeReply::held(FakeReply::json(articles.dump())));
    LauncherWindow window(endpoints());
    openGamePageAfterLogin(window, "TOKEN-1");
    ASSERT_TRUE(stateIs(window, "Ready to Install"));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::uint64_t idle = testing::residentBytes(testing::processTree(window.program().processId()));
    testing::PeakMemory peak(window.program().processId());

    const auto webProcess =
        testing::processesNamed(testing::processTree(window.program().processId()), "WebKitWebProces");
    const double processorAtRelease = testing::processorSeconds(webProcess);
    services.gameSite.release();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(services.gameSite.waitForRequests("/huge/" + std::to_string(i), 1));
    }
    if (!row.logged.empty()) {
        ASSERT_TRUE(window.logContains("Sciter.JS: Game Page - The picture of article 2 " + row.logged));
    }
    ASSERT_TRUE(testing::waitUntil([&] { return window.script(tilesScript) == tiles; }, std::chrono::seconds(30)))
        << window.script(tilesScript).dump();
    window.screenshots("huge-pictures-" + row.name);
    // While they would still stream, had they been taken, or animate, had they been let.
    const double processorBefore = testing::processorSeconds(webProcess);
    std::this_thread::sleep_for(row.shownFor);
    const double coresWhileShown = (testing::processorSeconds(webProcess) - processorBefore) / row.shownFor.count();

    window.driver().find("#Button_TaskAction").click();
    ASSERT_TRUE(testing::waitUntil([&] { return stateIs(window, "Ready"); }, std::chrono::seconds(60)))
        << pageView(window).dump();
    const std::uint64_t most = peak.stop();
    EXPECT_LE(static_cast<double>(most), 1.25 * static_cast<double>(idle))
        << "idle " << idle / 1000000 << " MB, most " << most / 1000000 << " MB";
    std::cout << row.name << ": idle " << idle / 1000000 << " MB, most " << most / 1000000 << " MB, the web process "
              << coresWhileShown << " cores while they were shown, "
              << testing::processorSeconds(webProcess) - processorAtRelease << " s of processor time in all"
              << std::endl;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(services.gameSite.generatedBodiesSentWhole("/huge/" + std::to_string(i)), 0u);
    }
    if (row.endsWithPlay) {
        expectPlayStartsTheGame(window, "TOKEN-1");
    } else {
        // At once, whatever the pictures cost their decoder: a busy page would not answer for long.
        const auto [exitCode, seconds] = window.closeWithItsButton();
        EXPECT_EQ(exitCode, 0);
        std::cout << row.name << ": the close button ended the launcher after " << seconds << " s" << std::endl;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, HugePicturesTest, ::testing::ValuesIn(hugePictures),
                         [](const auto& info) { return info.param.name; });

// The colours that the screen shows at the middle of the page's element `selector`, read one
// after the other for two seconds: an animation shows each of its frames' colours there, a
// picture that stands still (or none) one colour.
std::set<std::string> coloursShownIn(LauncherWindow& window, const std::string& selector)
{
    const testing::Rect box = screenAreaOf(window, selector);
    const testing::Rect middle{box.x + box.width / 2, box.y + box.height / 2, 1, 1};
    std::set<std::string> colours;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         std::chrono::steady_clock::now() < end;) {
        window.program().display().capture(window / "middle.rgb", middle);
        colours.insert(testing::readFile(window / "middle.rgb"));
    }
    return colours;
}

// An APNG whose animation control announces 1,024 frames and that holds two of 20 ms (which
// kept its decoder busy and showed nothing) animates in every tile the two frames that it holds.
TEST_F(GamePageTest, AnApngThatAnnouncesMoreFramesThanItHoldsShowsTheFramesItHolds)
{
    services.gameSite.answer("GET", "/news/announcing.png", FakeReply::bytes(testing::animatedPng({64, 64, 2}, 1024)));
    json articles = news.fourArticles();
    json tiles = json::array();
    for (int i = 0; i < 3; ++i) {
        articles[i]["articleImgURL"] = services.gameSite.url("/news/announcing.png");
        tiles.push_back(tileShowing(articles[i], "64x64"));
    }
    answerArticles(200, articles.dump());
    LauncherWindow window(endpoints());
    openGamePage(window);
    ASSERT_TRUE(testing::waitUntil([&] { return window.script(tilesScript) == tiles; }, std::chrono::seconds(15)))
        << window.script(tilesScript).dump();
    window.driver().waitForDrawing();
    for (const char* tile : {"#Article_Main", "#Article_SubArticleTop", "#Article_SubArticleBottom"}) {
        EXPECT_GE(coloursShownIn(window, tile).size(), 2u) << tile;
    }
}

// The game page's web process, ended from outside as a crash ends it: the page comes back in a
// new one with its tiles' dates and titles but no pictures, and the game installs and starts.
TEST_F(GamePageTest, APageThatLosesItsWebProcessComesBackWithoutPicturesAndInstallsAndPlays)
{
    const json articles = news.fourArticles();
    answerArticles(200, articles.dump());
    LauncherWindow window(endpoints());
    openGamePageAfterLogin(window, "TOKEN-1");
    const json withPictures = json::array({tile(articles[0]), tile(articles[1]), tile(articles[2])});
    ASSERT_TRUE(testing::waitUntil([&] { return window.script(tilesScript) == withPictures; }))
        << window.script(tilesScript).dump();

    window.endWebProcess();
    const json withoutPictures =
        json::array({tileWithoutPicture(articles[0]), tileWithoutPicture(articles[1]), tileWithoutPicture(articles[2])});
    ASSERT_TRUE(window.pageAnswersAfterItsLoss(
        "return document.querySelector('.ProgressStateText')?.textContent === 'Ready to Install' &&"
        " Window.this.recovered"));
    ASSERT_TRUE(testing::waitUntil([&] { return window.script(tilesScript) == withoutPictures; }))
        << window.script(tilesScript).dump();
    EXPECT_TRUE(window.logContains("UI engine: The page's web process crashed; the page is loaded again, as recovered."));
    EXPECT_TRUE(window.folderFilesHeldByItsChildren().empty()) << json(window.folderFilesHeldByItsChildren()).dump();
    EXPECT_TRUE(window.logContains("Sciter.JS: Game Page - The picture of article 2 is not shown: " +
                                   articles[2]["articleImgURL"].get<std::string>() +
                                   " is left out: the page came back after its web process was lost"));
    window.screenshots("game-after-its-web-process-was-lost");

    window.driver().find("#Button_TaskAction").click();
    ASSERT_TRUE(testing::waitUntil([&] { return stateIs(window, "Ready"); }, std::chrono::seconds(60)))
        << pageView(window).dump();
    expectInstalledLikePublished(window);
    expectPlayStartsTheGame(window, "TOKEN-1");
}

// A web process that WebKit starts while the torrent has the game's files open (the page's
// second, after a loss during the download) inherits none of them, nor any other file of the
// launcher's folder, and so PLAY starts the game once it is installed.
TEST_F(GamePageTest, APageThatLosesItsWebProcessDuringTheDownloadComesBackAndPlaysAndNoChildHoldsTheLaunchersFiles)
{
    answerArticles(200, news.fourArticles().dump());
    game.webSeed().holdAfter(publishedBytes() / 2);
    LauncherWindow window(endpoints());
    openGamePageAfterLogin(window, "TOKEN-1");
    window.driver().find("#Button_TaskAction").click();
    // The game client is the biggest file, more than half of the game: whatever the order of
    // the pieces, the torrent writes it before the hold.
    const auto gameClient = (window / "Games" / "Orbivale" / "KY_GameClient.exe").string();
    std::map<int, std::string> held;
    ASSERT_TRUE(testing::waitUntil([&] {
        held = window.folderFilesHeldBy(window.program().processId());
        return std::any_of(held.begin(), held.end(), [&](const auto& file) { return file.second == gameClient; });
    })) << json(held).dump();

    window.endWebProcess();
    ASSERT_TRUE(window.pageAnswersAfterItsLoss(
        "return document.querySelector('.ProgressStateText')?.textContent === 'Downloading' && Window.this.recovered"));
    game.webSeed().release();
    ASSERT_TRUE(testing::waitUntil([&] { return stateIs(window, "Ready"); }, std::chrono::seconds(60)))
        << pageView(window).dump();
    expectInstalledLikePublished(window);
    EXPECT_TRUE(window.folderFilesHeldByItsChildren().empty()) << json(window.folderFilesHeldByItsChildren()).dump();
    ASSERT_NO_FATAL_FAILURE(expectPlayStartsTheGame(window, "TOKEN-1"));
    // Its standard streams, and 3 for its own listing of its descriptors.
    EXPECT_EQ(gameClientStarts(window)[0]["descriptors"], json::array({0, 1, 2, 3}));
}

// A page that loses its web process again after it came back ends the launcher as a fatal error
// does: its box, its record, exit code 1, nothing of it left; the next start opens its window.
TEST_F(GamePageTest, APageThatLosesItsWebProcessAgainAfterItCameBackEndsTheLauncherAsAFatalError)
{
    answerArticles(200, news.fourArticles().dump());
    LauncherWindow window(endpoints());
    openGamePage(window);
    window.endWebProcess();
    ASSERT_TRUE(window.pageAnswersAfterItsLoss(
        "return document.querySelector('#Button_TaskAction') !== null && Window.this.recovered"));

    window.endWebProcess();
    EXPECT_EQ(window.program().waitForExit(std::chrono::seconds(10)), 1);
    const auto boxes = messageBoxes(window);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["message"], "Error: The launcher's window stopped working and cannot go on. Please start Zelvane "
                                "Launcher again; if this happens again, please contact " + testing::supportAddress + ".");
    EXPECT_EQ(boxes[0]["title"], "Zelvane Launcher");
    window.expectEndedWhole({"UI engine: The page's web process crashed, after the page had come back once; the "
                             "window cannot go on.",
                             "The launcher's window stopped working: its page lost its web process twice."});

    LauncherWindow second(window.path(), endpoints());
    second.waitForLoginPage();
}

// The settings sub-page as the player sees it: each row's switch (ticked or not) or box
// (value, placeholder, disabled, greyed), the tab shown and the buttons.
constexpr const char* settingsViewScript = R"js(
    const q = (selector) => document.querySelector(selector);
    const shown = (e) => e !== null && getComputedStyle(e).display !== "none";
    if (!q(".SettingsPage")) return null;
    const rows = {};
    const labelColour = getComputedStyle(q("#Row_P2P .Text_SettingLabel")).color;
    for (const row of document.querySelectorAll(".Row_Setting")) {
      const box = row.querySelector("input");
      rows[row.id] = box ? {value: box.value, placeholder: box.placeholder, disabled: box.disabled,
                            greyed: getComputedStyle(row.querySelector(".Text_SettingLabel")).color !== labelColour}
                         : row.querySelector(".Button_Checkbox_Checkmark") !== null;
    }
    return {rows, options: shown(q("#Container_Options")), licenses: shown(q("#Container_LicensesFrame")),
            apply: shown(q("#Button_Apply")), back: shown(q("#Button_Back")),
            activeTab: q(".Button_Tab.active").textContent};)js";

class SettingsPageTest : public GamePageTest {
protected:
    static json settingsView(LauncherWindow& window) { return window.script(settingsViewScript); }

    static void openSettings(LauncherWindow& window)
    {
        window.driver().find(".Button_Settings").click();
        ASSERT_TRUE(window.pageAnswers("return document.querySelector('.SettingsPage') !== null"));
    }

    // Presses `button` (BACK or APPLY) and waits for the main view.
    static void leaveSettings(LauncherWindow& window, const std::string& button)
    {
        window.driver().find(button).click();
        ASSERT_TRUE(window.pageAnswers("return document.querySelector('#Button_TaskAction') !== null"));
    }

    // Types `text` into the box of `row` in place of what it holds, as the player would: to
    // the end of the box, every character deleted, the text typed, and the box left.
    static void typeInto(LauncherWindow& window, const std::string& row, const std::string& text)
    {
        const auto box = window.driver().find("#" + row + " input");
        std::string keys = endKey;
        for (std::size_t i = box.property("value").get<std::string>().size(); i > 0; --i) {
            keys += testing::keys::backspace;
        }
        box.sendKeys(keys + text);
        window.script("document.activeElement.blur()");
    }

    static constexpr const char* endKey = "\uE010";

    static void clickLabel(LauncherWindow& window, const std::string& row)
    {
        window.driver().find("#" + row + " .Text_SettingLabel").click();
    }
};

TEST_F(SettingsPageTest, ShowsTheStoredSettingsAppliesAllEightAndBackDropsChanges)
{
    testing::TemporaryFolder run;
    writeLauncherConfig(run.path(), {{"gameInstallationDir", "installed"}, {"bEnableUPNP", true},
                                     {"listenPort", 6881}, {"bEnableUploadRateLimit", true},
                                     {"uploadRateLimit", 2500}});
    // Half the game, then held: the download is still going when the settings reach it.
    game.webSeed().holdAfter(publishedBytes() / 2);
    LauncherWindow window(run.path(), endpoints());
    openGamePage(window);
    ASSERT_TRUE(stateIs(window, "Downloading"));
    const std::string configFile = (run / "config" / "launcher_config.toml").string();
    const std::string stored = testing::readFile(configFile);

    // The stored values: UPnP ticked, the port as the empty box's placeholder, disabled boxes
    // greyed.
    openSettings(window);
    const json storedRows = {
        {"Row_P2P", false},
        {"Row_SpecifyListenPort", false},
        {"Row_ListenPort", {{"value", ""}, {"placeholder", "6881"}, {"disabled", true}, {"greyed", true}}},
        {"Row_DownloadRateLimitSwitch", false},
        {"Row_DownloadRateLimit", {{"value", "4000"}, {"placeholder", ""}, {"disabled", true}, {"greyed", true}}},
        {"Row_UploadRateLimitSwitch", true},
        {"Row_UploadRateLimit", {{"value", "2500"}, {"placeholder", ""}, {"disabled", false}, {"greyed", false}}},
        {"Row_UPNP", true},
    };
    ASSERT_TRUE(window.pageAnswers("return document.querySelector('#Container_Licenses h1') !== null"));
    json view = settingsView(window);
    EXPECT_EQ(view["rows"], storedRows);
    EXPECT_EQ(view["activeTab"], "OPTIONS");
    EXPECT_TRUE(view["options"]);
    EXPECT_FALSE(view["licenses"]);
    window.screenshots("settings-options");

    // Three rows toggle from their label; the P2P and UPnP rows only from their box.
    for (const auto* row : {"Row_SpecifyListenPort", "Row_DownloadRateLimitSwitch", "Row_UploadRateLimitSwitch",
                            "Row_P2P", "Row_UPNP"}) {
        clickLabel(window, row);
    }
    window.driver().find("#Row_P2P .Button_Checkbox").click();
    view = settingsView(window);
    EXPECT_EQ(view["rows"]["Row_SpecifyListenPort"], true);
    EXPECT_EQ(view["rows"]["Row_DownloadRateLimitSwitch"], true);
    EXPECT_EQ(view["rows"]["Row_UploadRateLimitSwitch"], false);
    EXPECT_EQ(view["rows"]["Row_P2P"], true);
    EXPECT_EQ(view["rows"]["Row_UPNP"], true);
    EXPECT_EQ(view["rows"]["Row_ListenPort"]["disabled"], false);
    EXPECT_EQ(view["rows"]["Row_UploadRateLimit"]["greyed"], true);

    // BACK drops every change: the file stays as it was, the next opening shows it.
    typeInto(window, "Row_ListenPort", "7000");
    leaveSettings(window, "#Button_Back");
    EXPECT_EQ(testing::readFile(configFile), stored);
    openSettings(window);
    EXPECT_EQ(settingsView(window)["rows"], storedRows);

    // ABOUT: the licences, BACK and never APPLY.
    window.driver().find("#Button_About").click();
    view = settingsView(window);
    EXPECT_EQ(view["activeTab"], "ABOUT");
    EXPECT_FALSE(view["options"]);
    EXPECT_TRUE(view["licenses"]);
    EXPECT_FALSE(view["apply"]);
    EXPECT_TRUE(view["back"]);
    EXPECT_EQ(window.script("return document.querySelector('#Container_Licenses h1').textContent"), "Zelvane Launcher");
    window.screenshots("settings-about");
    window.driver().find("#Button_Options").click();
    EXPECT_TRUE(settingsView(window)["apply"]);

    // APPLY writes all eight keys, those whose switch is off too, and the running session takes
    // them over: it listens on the chosen port. (libtorrent never limits the rate of peers on
    // the local network, which the loopback web seed is.)
    const int port = testing::freeLoopbackPort();
    window.driver().find("#Row_P2P .Button_Checkbox").click();
    clickLabel(window, "Row_SpecifyListenPort");
    typeInto(window, "Row_ListenPort", std::to_string(port));
    clickLabel(window, "Row_DownloadRateLimitSwitch");
    typeInto(window, "Row_DownloadRateLimit", "20");
    leaveSettings(window, "#Button_Apply");
    json expected = defaultLauncherConfig;
    expected.update({{"bP2PEnabled", true}, {"bEnableUPNP", true}, {"bSpecifyListenPort", true},
                     {"listenPort", port}, {"bEnableDownloadRateLimit", true}, {"downloadRateLimit", 20},
                     {"bEnableUploadRateLimit", true}, {"uploadRateLimit", 2500},
                     {"gameInstallationDir", (run / "Games").string()}});
    EXPECT_EQ(readLauncherConfig(run.path()), expected);
    EXPECT_TRUE(testing::waitUntil([&] {
        return testing::portListener(port, window.program().processId()) == testing::PortListener::process;
    }));
    EXPECT_EQ(pageView(window)["state"], "Downloading") << "the tick went on meanwhile";

    // What a box takes: an empty box is 0, a value above the box's limit is saved as the
    // limit. The box refuses a typed minus; a negative value put into it is 0.
    struct Entry {
        std::string text;
        bool typed;
        int saved;
    };
    const std::vector<Entry> entries = {{"", true, 0}, {"5000000", true, 1000000}, {"1234", true, 1234},
                                        {"-5", false, 0}};
    for (const auto& [text, typed, saved] : entries) {
        SCOPED_TRACE(text);
        openSettings(window);
        if (typed) {
            typeInto(window, "Row_UploadRateLimit", text);
        } else {
            window.script("const box = document.querySelector('#Row_UploadRateLimit input'); box.value = arguments[0];"
                          "box.dispatchEvent(new Event('input', {bubbles: true}));",
                          json::array({text}));
        }
        leaveSettings(window, "#Button_Apply");
        EXPECT_EQ(readLauncherConfig(run.path())["uploadRateLimit"], saved);
    }
}

}
}
