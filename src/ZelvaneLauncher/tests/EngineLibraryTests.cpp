#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

// The launcher copied into a folder of its own, with or without something in the place of
// its engine library.
struct LauncherWithoutEngine {
    explicit LauncherWithoutEngine(const fs::path& engineStandIn)
    {
        fs::copy_file(ZELVANE_LAUNCHER_PROGRAM, folder / "ZelvaneLauncher.exe");
        if (!engineStandIn.empty()) {
            fs::copy_file(engineStandIn, folder / "libsciter.so");
        }
    }

    testing::ProgramResult run(const std::vector<std::string>& arguments) const
    {
        return testing::runProgram(folder / "ZelvaneLauncher.exe", arguments, folder.path(),
                                   {{"XDG_DATA_HOME", (folder / "data").string()}});
    }

    testing::TemporaryFolder folder;
};

TEST(EngineLibraryTest, WithoutTheEngineLibraryEveryStartEndsWithMinusOneBeforeAnythingElse)
{
    const std::vector<std::vector<std::string>> starts = {
        {},
        {"--help"},
        {"generate-launcher-file-info", "-i", "release", "-o", "info.json", "--url", "https://cdn.example"},
    };
    // No library at all, and a shared library that is not the engine (it has no entry).
    for (const fs::path& standIn : {fs::path(), fs::path("/lib/x86_64-linux-gnu/libz.so.1")}) {
        for (const auto& arguments : starts) {
            const LauncherWithoutEngine launcher(standIn);
            const auto result = launcher.run(arguments);
            EXPECT_EQ(result.exitCode, 255) << standIn << " " << ::testing::PrintToString(arguments);
            EXPECT_NE(result.standardError.find("The UI engine could not be loaded"), std::string::npos)
                << result.standardError;
            EXPECT_TRUE(result.standardOutput.empty()) << "no help text before the engine";
            EXPECT_FALSE(fs::exists(launcher.folder / "log")) << "uimain never ran";
        }
    }
}

}
}
