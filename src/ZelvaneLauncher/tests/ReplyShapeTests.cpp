#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PageTesting.h"
#include "zelvane/testing/GameServices.h"
#include "zelvane/testing/ProcessorShare.h"

// Every service's replies of the worst shapes that the pages' bounds let through (many empty
// objects, deep nesting, one object of many keys, long strings, many numbers) cost the page's
// main thread so little that it answers the engine's silence watch all along while the
// launcher's processes have a quarter of the processor's time, as on two cores that other
// programs keep busy: the page never loses its web process, and the player goes on to PLAY. A
// reply one past a bound, or one of those that kept the page busy for seconds, takes the road
// of a reply that the page cannot read.
namespace zelvane {
namespace {

using testing::fileManifestBounds;
using testing::JsonDocumentBounds;
using testing::launcherInfoBounds;
using testing::loginReplyBounds;
using testing::newsBounds;

// The share of the processor's time that the launcher's processes get.
constexpr double busyCoresShare = 0.25;
constexpr const char* loss = "UI engine: The page's web process";

// The values of `document` as the engine counts them: every object, array, string (an
// object's keys among them), number, true, false and null.
std::size_t valuesOf(const json& document)
{
    std::size_t values = 1;
    if (document.is_object()) {
        for (const auto& [key, value] : document.items()) {
            values += 1 + valuesOf(value);
        }
    } else if (document.is_array()) {
        for (const auto& entry : document) {
            values += valuesOf(entry);
        }
    }
    return values;
}

// The text of `document` with `padding` as the member "padding" of an object, or as the last
// entry of a list.
std::string withPadding(const json& document, const std::string& padding)
{
    const std::string text = document.dump();
    const std::string member = document.is_object() ? R"("padding":)" : "";
    const std::string separator = document.empty() ? "" : ",";
    return text.substr(0, text.size() - 1) + separator + member + padding + text.back();
}

// `count` copies of `item` in a list, separated by commas.
std::string listOf(std::size_t count, const std::string& item)
{
    std::string list = "[";
    for (std::size_t index = 0; index < count; ++index) {
        list += (index == 0 ? "" : ",") + item;
    }
    return list + "]";
}

// What a padding may take beside the document: values (its key counted), bytes and the levels
// of nesting below the document's own.
struct Room {
    std::size_t values;
    std::size_t bytes;
    std::size_t depth;
};

Room roomBeside(const json& document, const JsonDocumentBounds& bounds)
{
    const std::size_t key = document.is_object() ? 1 : 0;
    return {bounds.values - valuesOf(document) - key, bounds.bytes - withPadding(document, "").size(),
            bounds.depth - 1};
}

// A padding that fills the room with one shape, its values (or bytes, or depth) `beyond` past
// the room, which the smaller of the two rooms that the shape fills limits.
using Shape = std::function<std::string(const Room&, std::size_t beyond)>;

std::string emptyObjects(const Room& room, std::size_t beyond)
{
    return listOf(std::min(room.values - 1, (room.bytes - 2) / 3) + beyond, "{}");
}

std::string deepNesting(const Room& room, std::size_t beyond)
{
    const std::size_t levels = room.depth - 1 + beyond;
    const std::string nest = std::string(levels, '[') + std::string(levels, ']');
    return listOf(std::min((room.values - 1) / levels, (room.bytes - 2) / (nest.size() + 1)), nest);
}

std::string manyKeys(const Room& room, std::size_t beyond)
{
    std::string object = "{";
    for (std::size_t key = 0; 1 + 2 * (key + 1) <= room.values + beyond; ++key) {
        const std::string member = (key == 0 ? "\"k" : ",\"k") + std::to_string(key) + "\":0";
        if (object.size() + member.size() + 1 > room.bytes) {
            break;
        }
        object += member;
    }
    return object + "}";
}

std::string longString(const Room& room, std::size_t beyond)
{
    return "\"" + std::string(room.bytes - 2 + beyond, 'A') + "\"";
}

// Escapes are the text that costs a JSON parser most a byte.
std::string escapedString(const Room& room, std::size_t beyond)
{
    std::string text = "\"";
    while (text.size() + 6 + 1 <= room.bytes + beyond) {
        text += "\\u0041";
    }
    return text + "\"";
}

std::string manyNumbers(const Room& room, std::size_t beyond)
{
    const std::string number = "-1.2345678901234567e+300";
    return listOf(std::min(room.values - 1, (room.bytes - 2) / (number.size() + 1)) + beyond, number);
}

struct NamedShape {
    std::string name;
    Shape shape;
};

const std::vector<NamedShape>& worstShapes()
{
    static const std::vector<NamedShape> shapes = {
        {"empty objects", emptyObjects}, {"deep nesting", deepNesting}, {"one object of many keys", manyKeys},
        {"a long string", longString},   {"escapes", escapedString},   {"many numbers", manyNumbers},
    };
    return shapes;
}

std::string withShape(const json& document, const JsonDocumentBounds& bounds, const Shape& shape,
                      std::size_t beyond = 0)
{
    return withPadding(document, shape(roomBeside(document, bounds), beyond));
}

// The documents of the services as a release publishes them.
struct Documents {
    json launcherInformation = json::parse(launcherInfo(testing::runningVersion));
    json loginReply = {{"success", true}, {"accountName", "Ada"}};
    json news;
    json fileManifest;
};

// Four complete articles whose pictures are not there: each tile shows its texts.
json articlesWithoutPictures(const testing::FakeWebService& gameSite)
{
    json articles = json::array();
    for (int index = 0; index < 4; ++index) {
        const std::string number = std::to_string(index);
        articles.push_back({{"articleURL", gameSite.url("/news/" + number)},
                            {"articleImgURL", gameSite.url("/news/missing-" + number + ".png")},
                            {"articleDateText", "March " + number},
                            {"articleTitleText", "News " + number}});
    }
    return articles;
}

FakeReply loginReply(const std::string& body)
{
    return FakeReply::json(body).withHeader("Set-Cookie", "web_session_cookie=TOKEN; Path=/");
}

bool errorBoxShows(LauncherWindow& window, const std::string& beginning)
{
    return window.pageAnswers("const box = document.querySelector('#LoginPage-ErrorBox');"
                              "return getComputedStyle(box).display !== 'none' && box.textContent.startsWith(" +
                              json(beginning).dump() + ")");
}

bool loginIsPossible(LauncherWindow& window)
{
    return window.pageAnswers("return document.querySelector('#LoginPage-ErrorBox').textContent === '' &&"
                              " !document.querySelector('#LoginPage-LoginButton .LoginPage-ProgressCircle')");
}

void logIn(LauncherWindow& window)
{
    testing::type(window, "#emailTextbox", "ada@example.com");
    testing::type(window, "#passwordTextbox", "correct horse");
    window.driver().find("#LoginPage-LoginButton").click();
}

bool stateIs(LauncherWindow& window, const std::string& text)
{
    return window.pageAnswers(
        "return document.querySelector('.ProgressStateText')?.textContent === " + json(text).dump(),
        std::chrono::seconds(60));
}

// The processor time that the page's web process has used so far, in seconds.
double webProcessSeconds(LauncherWindow& window)
{
    return testing::processorSeconds({window.webProcess()});
}

// Whether the launcher's log, once it has ended, tells of a page that lost its web process.
bool logTellsOfALoss(const LauncherWindow& window)
{
    for (const auto& record : testing::readJsonLines(window / "log" / "log.txt")) {
        if (record.value("message", "").find(loss) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class ReplyShapeTest : public ::testing::Test {
protected:
    ReplyShapeTest()
    {
        documents.news = articlesWithoutPictures(services.gameSite);
        documents.fileManifest = json::parse(game.manifestDocument());
    }

    LauncherWebServices services;
    testing::PublishedGame game{ZELVANE_LAUNCHER_PROGRAM};
    Documents documents;
};

// What each service answers in one round of the test.
struct Round {
    std::string name;
    std::string launcherInformation;
    std::string loginReply;
    std::string news;
    std::string fileManifest;
};

// A round of each worst shape, each service's document padded with it as far as its bounds
// let it be, then one whose manifest names the torrent by a text as long as the bound lets it
// be, handed to the native page whole. Made one at a time: a round's documents take up to
// 32 MiB.
Round roundOf(std::size_t index, const Documents& documents)
{
    if (index == worstShapes().size()) {
        json manifest = documents.fileManifest;
        manifest["fileManifest"] = "";
        manifest["fileManifest"] = std::string(fileManifestBounds.bytes - manifest.dump().size(), 'A');
        return {"a torrent's text as long as the bound lets it be", documents.launcherInformation.dump(),
                documents.loginReply.dump(), documents.news.dump(), manifest.dump()};
    }
    const NamedShape& shape = worstShapes()[index];
    return {shape.name, withShape(documents.launcherInformation, launcherInfoBounds, shape.shape),
            withShape(documents.loginReply, loginReplyBounds, shape.shape),
            withShape(documents.news, newsBounds, shape.shape),
            withShape(documents.fileManifest, fileManifestBounds, shape.shape)};
}

// The login page, the login and the game page take each round's replies in turn, and LOGOUT
// brings the next round. The first round installs the game (the torrent that its manifest
// names is the run's; the later ones' are not added); the last ends with PLAY.
TEST_F(ReplyShapeTest, TheWorstRepliesWithinTheBoundsNeverSilenceThePageAndThePlayerPlays)
{
    const std::size_t rounds = worstShapes().size() + 1;
    const auto answer = [&](const Round& round) {
        services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(round.launcherInformation));
        services.accountApi.answer("POST", testing::sessionLoginPath, loginReply(round.loginReply));
        services.gameSite.answer("GET", testing::articlesPath, FakeReply::json(round.news));
        services.contentDelivery.answer("GET", testing::fileManifestPath, FakeReply::json(round.fileManifest));
    };
    Round round = roundOf(0, documents);
    answer(round);
    // The first launcher information waits until the launcher's share is down to a quarter.
    services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::held(FakeReply::json(round.launcherInformation)));
    LauncherWindow window(services.launcherEnvironment());
    testing::ProcessorShare busyCores(window.program().processId(), busyCoresShare);
    ASSERT_TRUE(services.launcherInfo.waitForRequests(launcherInfoPath, 1));
    services.launcherInfo.release();

    for (std::size_t index = 0; index < rounds; ++index) {
        SCOPED_TRACE(round.name);
        const double before = webProcessSeconds(window);
        window.waitForLoginPage();
        ASSERT_TRUE(loginIsPossible(window));
        logIn(window);
        ASSERT_TRUE(window.pageAnswers("return location.pathname === '/pages/game_page/game_page.html'"));
        if (index == 0) {
            ASSERT_TRUE(stateIs(window, "Ready to Install"));
            window.driver().find("#Button_TaskAction").click();
        }
        ASSERT_TRUE(stateIs(window, "Ready"));
        EXPECT_TRUE(window.pageAnswers("return [...document.querySelectorAll('.Container-Article')]"
                                       ".map((tile) => tile.textContent.includes('News')).join() === 'true,true,true'"));
        std::cout << round.name << ": the web process worked " << webProcessSeconds(window) - before
                  << " s from the login page to Ready" << std::endl;
        if (index + 1 < rounds) {
            round = roundOf(index + 1, documents);
            answer(round);
            window.driver().find("#Button_Logout").click();
        }
    }
    testing::runLater(window, "document.querySelector('#Button_TaskAction').click()");
    ASSERT_EQ(window.program().waitForExit(std::chrono::seconds(30)), 0);
    const auto starts = testing::readJsonLines(window / "Games" / "Orbivale" / "KY_GameClient.exe.calls");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["argv"][0], "-LauncherSessionToken=TOKEN");
    EXPECT_FALSE(logTellsOfALoss(window));
}

struct PastBoundRow {
    std::string name;
    std::string body;
};

// Replies of 32 MiB that kept the page busy for seconds, past every bound of the pages.
const std::vector<PastBoundRow>& repliesThatKeptThePageBusy()
{
    static const std::vector<PastBoundRow> rows = [] {
        const std::size_t bytes = std::size_t{32} << 20;
        std::string keys = "{";
        for (std::size_t key = 0; keys.size() + 12 < bytes; ++key) {
            keys += (key == 0 ? "\"" : ",\"") + std::to_string(key) + "\":0";
        }
        return std::vector<PastBoundRow>{
            {"32 MiB of empty objects", listOf(bytes / 3 - 1, "{}")},
            {"nested 16.7 million deep", std::string(bytes / 2, '[') + std::string(bytes / 2, ']')},
            {"one object of 2.6 million keys", keys + "}"},
        };
    }();
    return rows;
}

// One past each bound of values and depth (the byte bound has its rows in each page's own
// tests), then the replies that kept the page busy.
std::vector<PastBoundRow> pastBoundRows(const json& document, const JsonDocumentBounds& bounds)
{
    std::vector<PastBoundRow> rows = {
        {"one value more than the bound", withShape(document, bounds, emptyObjects, 1)},
        {"one level deeper than the bound", withShape(document, bounds, deepNesting, 1)},
    };
    rows.insert(rows.end(), repliesThatKeptThePageBusy().begin(), repliesThatKeptThePageBusy().end());
    return rows;
}

// How many of the launcher's log records so far hold `text`, waiting (the log is flushed
// every few seconds) until there are `count`.
bool logCountReaches(LauncherWindow& window, const std::string& text, std::size_t count)
{
    return testing::waitUntil(
        [&] {
            std::size_t found = 0;
            for (const auto& line : testing::readLines(window / "log" / "log.txt")) {
                found += line.find(text) != std::string::npos ? 1 : 0;
            }
            return found >= count;
        },
        std::chrono::seconds(15), std::chrono::milliseconds(200));
}

// The login page takes the launcher information anew for each row, the login its reply, the
// game page the news and the manifest; each refused reply is one that the page cannot read.
TEST_F(ReplyShapeTest, AReplyPastABoundTakesTheRoadOfAReplyThatThePageCannotRead)
{
    LauncherWindow window(services.launcherEnvironment());
    testing::ProcessorShare busyCores(window.program().processId(), busyCoresShare);
    const auto figure = [&](const std::string& name, double before) {
        std::cout << name << ": the web process worked " << webProcessSeconds(window) - before << " s" << std::endl;
    };
    window.waitForLoginPage();

    for (const auto& row : pastBoundRows(documents.launcherInformation, launcherInfoBounds)) {
        SCOPED_TRACE("launcher information, " + row.name);
        const double before = webProcessSeconds(window);
        services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(row.body));
        testing::reloadLoginPage(window);
        EXPECT_TRUE(errorBoxShows(window, "Launcher Data Retrieval - Unknown Error (002).\nThe response's "));
        figure("launcher information, " + row.name, before);
    }
    services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(documents.launcherInformation.dump()));
    testing::reloadLoginPage(window);
    for (const auto& row : pastBoundRows(documents.loginReply, loginReplyBounds)) {
        SCOPED_TRACE("login reply, " + row.name);
        const double before = webProcessSeconds(window);
        ASSERT_TRUE(window.pageAnswers(
            "return !document.querySelector('#LoginPage-LoginButton .LoginPage-ProgressCircle')"));
        services.accountApi.answer("POST", testing::sessionLoginPath, loginReply(row.body));
        const std::size_t logins = services.accountApi.requestsTo(testing::sessionLoginPath).size();
        logIn(window);
        ASSERT_TRUE(services.accountApi.waitForRequests(testing::sessionLoginPath, logins + 1));
        EXPECT_TRUE(errorBoxShows(window, "Unable to parse JSON. Please report this error."));
        figure("login reply, " + row.name, before);
    }

    services.accountApi.answer("POST", testing::sessionLoginPath, loginReply(documents.loginReply.dump()));
    logIn(window);
    ASSERT_TRUE(window.pageAnswers("return location.pathname === '/pages/game_page/game_page.html'"));
    const auto newsRows = pastBoundRows(documents.news, newsBounds);
    const auto manifestRows = pastBoundRows(documents.fileManifest, fileManifestBounds);
    for (std::size_t index = 0; index < newsRows.size(); ++index) {
        SCOPED_TRACE("news and file manifest, " + newsRows[index].name);
        const double before = webProcessSeconds(window);
        services.gameSite.answer("GET", testing::articlesPath, FakeReply::json(newsRows[index].body));
        services.contentDelivery.answer("GET", testing::fileManifestPath, FakeReply::json(manifestRows[index].body));
        window.script("window.zelvaneOldPage = true");
        testing::runLater(window, "Window.this.MainFrame.load_GamePage()");
        ASSERT_TRUE(testing::waitForNewPage(window, "/pages/game_page/game_page.html"));
        EXPECT_TRUE(stateIs(window, "Error:Unable to fetch file manifest"));
        EXPECT_TRUE(logCountReaches(window, "Game Page - The articles could not be read: The response's ", index + 1));
        figure("news and file manifest, " + newsRows[index].name, before);
    }
    EXPECT_EQ(window.closeWithItsButton().first, 0);
    EXPECT_FALSE(logTellsOfALoss(window));
}

}
}
