#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/GameServices.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

// The README's first command ends with this walk: every step reached and pictured, and the
// demo game installed as it was published.
TEST(LauncherDemoTest, WalksFromTheLoginToTheDownloadedGameAndPicturesEachStep)
{
    const testing::TemporaryFolder folder;
    // An empty DISPLAY: the demo's own Xvfb display, also where a real one exists.
    const auto run = testing::runProgram(ZELVANE_DEMO_PROGRAM, {ZELVANE_LAUNCHER_PROGRAM, (folder / "demo").string()},
                                         folder.path(), {{"DISPLAY", ""}});
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput << run.standardError;
    EXPECT_NE(run.standardOutput.find("under Xvfb"), std::string::npos) << run.standardOutput;

    // The download is pictured only once bytes have arrived: its figures as the step was
    // reached, just before the picture, are above 0 (the picture shows at least those bytes).
    std::smatch figures;
    ASSERT_TRUE(std::regex_search(
        run.standardOutput, figures,
        std::regex(R"(4-downloading: \S+ \(reached at \( ([0-9.]+)% \) \[ ([0-9.]+) / [0-9.]+ MB \] ([0-9.]+) MB/s\))")))
        << run.standardOutput;
    for (std::size_t figure = 1; figure < figures.size(); ++figure) {
        EXPECT_GT(std::stod(figures[figure]), 0) << figures[0];
    }
    for (const auto* step : {"1-login-page", "2-login-filled-in", "3-ready-to-install", "4-downloading", "5-ready"}) {
        const auto picture = testing::readFile(folder / "demo" / "screenshots" / (std::string(step) + ".png"));
        EXPECT_TRUE(picture.starts_with("\x89PNG")) << step;
    }
    for (const auto& file : testing::demoGameFiles()) {
        EXPECT_EQ(testing::readFile(folder / "demo" / "launcher" / "Games" / "Orbivale" / file.path), file.content)
            << file.path;
    }
    // The demo adds to a folder and never empties one.
    EXPECT_EQ(testing::runProgram(ZELVANE_DEMO_PROGRAM, {ZELVANE_LAUNCHER_PROGRAM, (folder / "demo").string()},
                                  folder.path(), {{"DISPLAY", ""}})
                  .exitCode,
              2);
    EXPECT_TRUE(std::filesystem::exists(folder / "demo" / "screenshots" / "5-ready.png"));
}

}
}
