// What pictures in the game page's three news tiles cost while they are shown: for each
// picture, the launcher's game page with its news, whose pictures are held back until its web
// process has been idle for a while, then that picture in all three tiles. Printed for each: the
// web processes' processor time over the idle page and while the tiles show the picture (in
// cores, and the difference), what each tile shows, and the resident memory of the idle page
// beside the most that the launcher's processes held from the pictures' arrival on; with
// ZELVANE_UI_SCREENSHOTS set, a screenshot of the window into that folder. Run by
// scripts/news-picture-figures.sh, by hand; its arguments choose pictures by name.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelvane/testing/AnimatedPictures.h"
#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/GameServices.h"
#include "zelvane/testing/LauncherUnderTest.h"
#include "zelvane/testing/LauncherWebServices.h"
#include "zelvane/testing/ProcessMemory.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"

namespace {

using namespace zelvane::testing;
using nlohmann::json;

constexpr auto IdleFor = std::chrono::seconds(15);
constexpr auto ShownFor = std::chrono::seconds(45);

struct Picture {
    std::string name;
    std::function<std::string()> bytes;
};

// What each tile shows: the size of its picture, "not shown" for a picture that the web view
// could not decode, or null for none.
constexpr const char* tilesScript = R"js(
    return ["#Article_Main", "#Article_SubArticleTop", "#Article_SubArticleBottom"].map((id) => {
      const image = document.querySelector(id + " img");
      if (!image) return null;
      return image.complete && image.naturalWidth > 0 ? `${image.naturalWidth}x${image.naturalHeight}` : "not shown";
    });)js";

double webProcessSeconds(pid_t launcher)
{
    return processorSeconds(processesNamed(processTree(launcher), "WebKitWebProces"));
}

// The web processes' processor time over `period`, in cores.
double coresOver(pid_t launcher, std::chrono::seconds period)
{
    const double before = webProcessSeconds(launcher);
    std::this_thread::sleep_for(period);
    return (webProcessSeconds(launcher) - before) / static_cast<double>(period.count());
}

// The game page as a login opens it.
void openGamePage(LauncherUnderTest& launcher)
{
    auto& driver = launcher.driver();
    driver.waitFor("#LoginPage-BaseFrame", std::chrono::seconds(30));
    driver.executeScript("LauncherManager.setAccountSessionLoginReplyJSON(arguments[0], arguments[1]);"
                         "setTimeout(() => Window.this.MainFrame.load_GamePage(), 300)",
                         json::array({R"({"success": true, "accountName": "Ada"})", "TOKEN-1"}));
    waitUntil(
        [&] {
            try {
                return driver.executeScript("return document.querySelector('.ProgressStateText')?.textContent") ==
                       "Ready to Install";
            } catch (const WebDriverError&) {
                return false;
            }
        },
        std::chrono::seconds(30));
}

void measure(const Picture& picture)
{
    const std::string bytes = picture.bytes();
    LauncherWebServices services;
    const PublishedGame game(ZELVANE_LAUNCHER_PROGRAM);
    services.contentDelivery.answer("GET", fileManifestPath, FakeReply::json(game.manifestDocument()));
    GameNews news(services.gameSite);
    json articles = news.fourArticles();
    for (int tile = 0; tile < 3; ++tile) {
        const std::string path = "/picture/" + std::to_string(tile);
        articles[tile]["articleImgURL"] = services.gameSite.url(path);
        services.gameSite.answer("GET", path, FakeReply::held(FakeReply::bytes(bytes)));
    }
    services.gameSite.answer("GET", articlesPath, FakeReply::json(articles.dump()));

    const TemporaryFolder folder;
    LauncherUnderTestOptions options;
    options.program = ZELVANE_LAUNCHER_PROGRAM;
    options.workingFolder = folder.path();
    options.environment = services.launcherEnvironment();
    std::filesystem::create_directories(folder / "locks");
    options.environment.merge(std::map<std::string, std::string>{
        {"XDG_DATA_HOME", (folder / "data").string()}, {"ZELVANE_TOKEN_KEY_STORE", "file"},
        {"ZELVANE_MESSAGE_BOX_LOG", (folder / "message_boxes.jsonl").string()},
        {"ZELVANE_NAMED_MUTEX_FOLDER", (folder / "locks").string()}});
    LauncherUnderTest launcher(options);
    openGamePage(launcher);
    // The engine asks for two of them at a time: the third is asked for once one of those has
    // come.
    services.gameSite.waitForRequests("/picture/1", 1);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const pid_t program = launcher.processId();
    const double idleCores = coresOver(program, IdleFor);
    const std::uint64_t idleBytes = residentBytes(processTree(program));

    PeakMemory peak(program);
    json tiles;
    const auto shown = [](const json& tile) { return tile.is_string() && tile != "not shown"; };
    waitUntil(
        [&] {
            services.gameSite.release();
            tiles = launcher.driver().executeScript(tilesScript);
            return std::all_of(tiles.begin(), tiles.end(), shown);
        },
        std::chrono::seconds(30));
    if (const char* screenshots = std::getenv("ZELVANE_UI_SCREENSHOTS")) {
        launcher.windowScreenshot(std::filesystem::path(screenshots) / (picture.name + ".png"));
    }
    const double shownCores = coresOver(program, ShownFor);
    const std::uint64_t most = peak.stop();
    std::cout << std::fixed << std::setprecision(2) << picture.name << ": web processes " << idleCores
              << " cores idle, " << shownCores << " shown (+" << shownCores - idleCores << "); tiles "
              << tiles.dump() << "; memory idle " << idleBytes / 1000000 << " MB, most " << most / 1000000
              << " MB (" << static_cast<double>(most) / static_cast<double>(idleBytes) << "x)" << std::endl;
}

// Lossy WebP frames of random noise, which costs its decoder the most a pixel, drawn by
// ImageMagick and put together by libwebp's img2webp.
std::string noiseWebp(const Animation& animation)
{
    const TemporaryFolder folder;
    std::vector<std::string> arguments = {"-loop", "0", "-lossy", "-q", "75", "-d",
                                          std::to_string(animation.frameMilliseconds)};
    const std::string size = std::to_string(animation.width) + "x" + std::to_string(animation.height);
    for (int frame = 0; frame < animation.frames; ++frame) {
        const std::string file = "frame" + std::to_string(frame) + ".png";
        drawPicture(folder / file, {"-size", size, "-seed", std::to_string(frame + 1), "xc:", "+noise", "Random"});
        arguments.push_back(file);
    }
    arguments.insert(arguments.end(), {"-o", "noise.webp"});
    runProgram(img2webpProgram, arguments, folder.path());
    return readFile(folder / "noise.webp");
}

// An APNG that announces more frames than it holds, animations of two tiny frames of 20 ms and
// 100 ms and one of 1,024 black lossless frames of 100 ms; then the costliest that the reader
// lets through, each of frames of 20 ms: the most frames, the largest ones, lossy frames of
// noise and lossless frames of the costliest prefix codes.
const std::vector<Picture> pictures = {
    {"apng-announcing-1024-holding-2", [] { return animatedPng({64, 64, 2}, 1024); }},
    {"gif-2-frames-20ms", [] { return animatedGif({64, 64, 2}); }},
    {"apng-2-frames-20ms", [] { return animatedPng({64, 64, 2}, 2); }},
    {"webp-2-frames-20ms", [] { return animatedWebp({64, 64, 2}); }},
    {"gif-2-frames-100ms", [] { return animatedGif({64, 64, 2, 100}); }},
    {"webp-1024-black-frames-100ms", [] { return animatedWebp({64, 64, 1024, 100, true}); }},
    {"gif-1024-frames-20ms", [] { return animatedGif({64, 64, 1024}); }},
    {"apng-1024-frames-20ms", [] { return animatedPng({64, 64, 1024}, 1024); }},
    {"webp-1024-frames-20ms", [] { return animatedWebp({64, 64, 1024}); }},
    {"gif-2-frames-2048x1024-20ms", [] { return animatedGif({2048, 1024, 2}); }},
    {"webp-noise-2-frames-2048x1024-20ms", [] { return noiseWebp({2048, 1024, 2, 20}); }},
    {"webp-noise-16-frames-512x512-20ms", [] { return noiseWebp({512, 512, 16, 20}); }},
    {"webp-3500-groups-64-frames-256x256-20ms", [] { return animatedWebpOfManyGroups({256, 256, 64}, 3500); }},
};

}

int main(int argc, char** argv)
{
    endStartedProgramsOnSignals();
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    for (const Picture& picture : pictures) {
        if (chosen.empty() || std::find(chosen.begin(), chosen.end(), picture.name) != chosen.end()) {
            measure(picture);
        }
    }
}
