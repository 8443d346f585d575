// The launcher shown to a newcomer: the loopback build against the tests' own services, with
// a small demo game and a demo account. It logs in, installs the game and downloads it to
// "Ready", in a real window where a display exists, otherwise under Xvfb, and keeps a
// screenshot of each step.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "zelvane/Launcher/BuildSettings.h"
#include "zelvane/testing/GameServices.h"
#include "zelvane/testing/LauncherUnderTest.h"
#include "zelvane/testing/LauncherWebServices.h"
#include "zelvane/testing/Waiting.h"

// Last: its macros (Success, Status, ...) would clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

using namespace zelvane::testing;

constexpr const char* demoEmail = "demo@zelvane.example";
constexpr const char* demoPassword = "demo-password";
// How long a real window stays at "Ready" before the demo ends the launcher.
constexpr auto lingerOnRealDisplay = std::chrono::seconds(5);

// DISPLAY when an X client can open it; empty otherwise (unset, or a display that is gone,
// such as one of an ended remote session).
std::string reachableDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return "";
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        return "";
    }
    XCloseDisplay(display);
    return name;
}

// The services answer as the real ones would for the demo account and the demo game.
void answerForTheDemo(LauncherWebServices& services, PublishedGame& game, const GameNews& news)
{
    const nlohmann::json launcherInfo = {{"availableVersion", zelvane::settings::launcherVersion},
                                         {"baseDownloadURL", services.launcherInfo.url("/files")},
                                         {"files", nlohmann::json::array()}};
    services.launcherInfo.answer("GET", "/info/launcher_data_launcher_info.json", FakeReply::json(launcherInfo.dump()));
    services.accountApi.answer(
        "POST", "/v1/account/session-login",
        FakeReply::json(R"({"success": true, "accountName": "Demo"})")
            .withHeader("Set-Cookie", "web_session_cookie=DEMO-SESSION-TOKEN; Path=/; HttpOnly"));
    services.gameSite.answer("GET", articlesPath, FakeReply::json(news.fourArticles().dump()));
    services.contentDelivery.answer("GET", fileManifestPath, FakeReply::json(game.manifestDocument()));
    services.crashReportIngest.answer("POST", crashReportEnvelopePath, FakeReply::json("{}"));
    // Slow enough that the download can be watched.
    game.webSeed().limit(400 * 1000);
}

class DemoRun {
public:
    DemoRun(LauncherUnderTest& launcher, std::filesystem::path screenshots)
        : launcher(launcher), screenshots(std::move(screenshots))
    {
    }

    // Waits until the page answers `condition` (a script body) with true, then keeps a
    // screenshot named `name`; when `figures` (a script body) is given, what it answers as the
    // step is reached is named with the screenshot.
    void step(const std::string& name, const std::string& condition, const std::string& figures = "")
    {
        const bool reached = waitUntil(
            [&] {
                try {
                    return launcher.driver().executeScript(condition) == true;
                } catch (const WebDriverError&) {
                    return false;
                }
            },
            std::chrono::seconds(120), std::chrono::milliseconds(200));
        if (!reached) {
            throw std::runtime_error("the launcher did not reach the step " + name);
        }
        const std::string reachedAt =
            figures.empty() ? "" : " (reached at " + launcher.driver().executeScript(figures).get<std::string>() + ")";
        const auto picture = screenshots / (name + ".png");
        launcher.windowScreenshot(picture);
        std::cout << "  " << name << ": " << picture.string() << reachedAt << std::endl;
    }

private:
    LauncherUnderTest& launcher;
    std::filesystem::path screenshots;
};

std::string stateIs(const std::string& text)
{
    return "return document.querySelector('.ProgressStateText')?.textContent === " + nlohmann::json(text).dump();
}

// Reads the download's percentage, size and speed texts into `texts`.
constexpr const char* readDownloadTexts = R"js(
    const texts = [".ProgressPercentageText", ".ProgressSizeText", ".DownloadSpeedText"].map(
        (selector) => document.querySelector(selector)?.textContent ?? "");)js";

// The page downloads and shows that bytes have arrived: its percentage, size and speed all
// above 0 (the size text shows before the first bytes come).
std::string bytesHaveArrived()
{
    return readDownloadTexts + std::string(R"js(
        const figure = (text) => parseFloat(text.replace(/^[(\[] /, ""));
        return document.querySelector(".ProgressStateText")?.textContent === "Downloading" &&
               getComputedStyle(document.querySelector(".ProgressSizeText")).display !== "none" &&
               texts.every((text) => figure(text) > 0);)js");
}

void runDemo(const std::filesystem::path& program, const std::filesystem::path& folder)
{
    const auto run = folder / "launcher";
    const auto screenshots = folder / "screenshots";
    std::filesystem::create_directories(run);
    std::filesystem::create_directories(screenshots);

    LauncherWebServices services;
    PublishedGame game(program);
    const GameNews news(services.gameSite);
    answerForTheDemo(services, game, news);

    LauncherUnderTestOptions options;
    options.program = program;
    options.workingFolder = run;
    options.environment = services.launcherEnvironment();
    options.environment["XDG_DATA_HOME"] = (run / "data").string();
    options.environment["ZELVANE_TOKEN_KEY_STORE"] = "file";
    // Message boxes are written down rather than shown, and the named mutexes are the demo's
    // own: nothing waits for a click, and no other launcher on the machine stops this one.
    options.environment["ZELVANE_MESSAGE_BOX_LOG"] = (run / "message_boxes.jsonl").string();
    options.environment["ZELVANE_NAMED_MUTEX_FOLDER"] = (run / "mutexes").string();
    std::filesystem::create_directories(run / "mutexes");
    options.existingDisplay = reachableDisplay();
    std::cout << "The launcher runs in " << run.string() << (options.existingDisplay.empty() ? " under Xvfb" : "")
              << "; the demo account is " << demoEmail << " / " << demoPassword << "." << std::endl;
    LauncherUnderTest launcher(options);
    DemoRun demo(launcher, screenshots);

    demo.step("1-login-page", "return document.querySelector('#LoginPage-LoginButton') !== null &&"
                              " !document.querySelector('#LoginPage-LoginButton .LoginPage-ProgressCircle')");
    auto& driver = launcher.driver();
    driver.find("#emailTextbox").sendKeys(demoEmail);
    driver.find("#passwordTextbox").sendKeys(demoPassword);
    // Without the blinking caret the window's picture settles at once.
    driver.executeScript("document.activeElement.blur()");
    demo.step("2-login-filled-in",
              "return !document.querySelector('#LoginPage-LoginButton').classList.contains('disabled')");
    driver.find("#LoginPage-LoginButton").click();
    demo.step("3-ready-to-install", stateIs("Ready to Install"));
    driver.find("#Button_TaskAction").click();
    demo.step("4-downloading", bytesHaveArrived(), readDownloadTexts + std::string("return texts.join(' ');"));
    demo.step("5-ready", stateIs("Ready"));
    if (!options.existingDisplay.empty()) {
        std::this_thread::sleep_for(lingerOnRealDisplay);
    }
    std::cout << "The game is installed in " << (run / "Games").string() << "; the screenshots are in "
              << screenshots.string() << "." << std::endl;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: launcher_demo <loopback launcher program> <demo folder>\n";
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[2]);
    // The demo writes into a folder of its own and deletes nothing.
    if (std::filesystem::exists(folder) && !std::filesystem::is_empty(folder)) {
        std::cerr << "The demo folder " << folder.string() << " is not empty.\n";
        return 2;
    }
    try {
        runDemo(std::filesystem::absolute(argv[1]), folder);
    } catch (const std::exception& error) {
        std::cerr << "The demo stopped: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
