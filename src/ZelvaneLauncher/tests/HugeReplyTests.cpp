#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "PageTesting.h"
#include "zelvane/testing/GameServices.h"

// A reply far larger than any page takes, served as fast as the loopback allows, never keeps
// the window from answering: the page shows its text for a reply that it cannot read, and the
// close button ends the launcher while the body streams, never read to its end.
namespace zelvane {
namespace {

using testing::FakeWebService;

constexpr std::size_t hugeBodyBytes = std::size_t{480} << 20;
constexpr const char* closeButton = ".Button_Close";
constexpr const char* updateFilePath = "/launcher/22.2.4/ZelvaneLauncher.exe";

// One document that a page fetches: where it is served, how the test brings the page to
// fetch it (again), and what the page shows and logs when it fails.
struct HugeReplyCase {
    std::string name;
    FakeWebService LauncherWebServices::*service;
    std::string method;
    std::string path;
    // Returns once the page that asks again is shown, where it is one that the player sees
    // before it asks: a click that comes while the page still places its window may be lost.
    std::function<void(LauncherWindow&)> request;
    // Where the page shows its failure, and how its text begins; the news have none.
    std::string failureSelector;
    std::string failureShown;
    std::string failureLogged;
};

bool showsText(LauncherWindow& window, const std::string& selector, const std::string& beginning)
{
    return window.pageAnswers("return document.querySelector(" + json(selector).dump() +
                              ")?.textContent.startsWith(" + json(beginning).dump() + ") === true");
}

void loadGamePage(LauncherWindow& window)
{
    window.script("LauncherManager.setAccountSessionLoginReplyJSON(arguments[0], arguments[1])",
                  json::array({R"({"success": true})", "TOKEN"}));
    testing::runLater(window, "Window.this.MainFrame.load_GamePage()");
}

void logIn(LauncherWindow& window)
{
    ASSERT_TRUE(window.pageAnswers("return !document.querySelector('#LoginPage-LoginButton .LoginPage-ProgressCircle')"));
    testing::type(window, "#emailTextbox", "ada@example.com");
    testing::type(window, "#passwordTextbox", "correct horse");
    window.driver().find("#LoginPage-LoginButton").click();
}

const std::vector<HugeReplyCase>& hugeReplyCases()
{
    static const std::vector<HugeReplyCase> cases = {
        {"LauncherInformation", &LauncherWebServices::launcherInfo, "GET", launcherInfoPath,
         testing::reloadLoginPage, "#LoginPage-ErrorBox",
         "Launcher Data Retrieval - Unknown Error (002).\nThe response's ",
         "Login Page - Launcher Data Retrieval failed: The response's "},
        {"Login", &LauncherWebServices::accountApi, "POST", testing::sessionLoginPath, logIn, "#LoginPage-ErrorBox",
         "Unable to parse JSON. Please report this error.",
         "Login Page - Unable to read the login reply: The response's "},
        {"News", &LauncherWebServices::gameSite, "GET", testing::articlesPath, loadGamePage, "", "",
         "Game Page - The articles could not be read: The response's "},
        {"FileManifest", &LauncherWebServices::contentDelivery, "GET", testing::fileManifestPath, loadGamePage,
         ".ProgressStateText", "Error:Unable to fetch file manifest",
         "Game Page - The file manifest could not be read: The response's "},
        {"SelfUpdateFile", &LauncherWebServices::contentDelivery, "GET", updateFilePath,
         testing::startLoginPageReload, ".ProgressStateText",
         "Error: A programming error occured, please contact " + supportAddress,
         "File checksum does not match: ZelvaneLauncher.exe."},
    };
    return cases;
}

// The services of a launcher that is up to date (or, for the self-update file, one version
// behind), with a news document and a manifest that the game page waits for.
void answerEverythingElse(LauncherWebServices& services, const HugeReplyCase& row)
{
    const bool selfUpdate = row.path == updateFilePath;
    const json files = json::array({{{"fileRelativeURL", "ZelvaneLauncher.exe"},
                                     {"totalBytes", 10000},
                                     {"checksum", std::string(43, 'A')}}});
    services.launcherInfo.answer(
        "GET", launcherInfoPath,
        FakeReply::json(selfUpdate ? launcherInfo("22.2.4", files, services.contentDelivery.url("/launcher/22.2.4"))
                                   : launcherInfo(testing::runningVersion)));
    services.accountApi.answer("POST", testing::sessionLoginPath, testing::loginSuccess("TOKEN"));
    services.gameSite.answer("GET", testing::articlesPath, FakeReply::json("[]"));
    services.contentDelivery.answer("GET", testing::fileManifestPath, FakeReply::never());
}

void PrintTo(const HugeReplyCase& row, std::ostream* out)
{
    *out << row.name;
}

class HugeReplyTest : public ::testing::TestWithParam<std::tuple<HugeReplyCase, bool>> {};

TEST_P(HugeReplyTest, ThePageShowsItsFailureAndTheCloseButtonEndsTheLauncherWhileTheBodyStreams)
{
    const auto& [row, announced] = GetParam();
    LauncherWebServices services;
    answerEverythingElse(services, row);
    FakeWebService& service = services.*row.service;
    service.answer(row.method, row.path, announced ? FakeReply::generated(hugeBodyBytes)
                                                   : FakeReply::streamed(hugeBodyBytes));
    LauncherWindow window(services.launcherEnvironment());
    if (row.path != launcherInfoPath && row.path != updateFilePath) {
        window.waitForLoginPage();
        row.request(window);
    }
    ASSERT_TRUE(service.waitForRequests(row.path, 1));
    if (!row.failureSelector.empty()) {
        EXPECT_TRUE(showsText(window, row.failureSelector, row.failureShown));
    }
    EXPECT_TRUE(window.logContains(row.failureLogged));
    EXPECT_TRUE(window.logContains("this request takes"));

    row.request(window);
    ASSERT_TRUE(service.waitForRequests(row.path, 2));
    // Clicked once the page has shown its failure again: a click that comes as the page draws it
    // may find the button under something else, or gone for a moment.
    if (!row.failureSelector.empty()) {
        EXPECT_TRUE(showsText(window, row.failureSelector, row.failureShown));
    }
    try {
        window.driver().find(closeButton).click();
    } catch (const testing::WebDriverError& error) {
        // Mostly the window closed before the driver heard back of its click.
        std::cout << "the click on the close button answered: " << error.what() << std::endl;
    }
    EXPECT_EQ(window.program().waitForExit(std::chrono::seconds(60)), 0)
        << "the launcher still runs; it wrote: " << window.program().output();
    EXPECT_EQ(service.generatedBodiesSentWhole(row.path), 0u) << "no body was read to its end";
}

INSTANTIATE_TEST_SUITE_P(Documents, HugeReplyTest,
                         ::testing::Combine(::testing::ValuesIn(hugeReplyCases()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) ? "WithContentLength" : "WithoutContentLength");
                         });

}
}
