#include <gtest/gtest.h>

#include "LauncherRun.h"

namespace zelvane {
namespace {

TEST(CommandLineTest, HelpRequestsPrintTheirHelpOnStandardOutputAndEndWithZero)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help"}, "Generate Launcher File Info .json file from a folder"},
        {{"-h"}, "Display this help menu"},
        {{"generate-launcher-file-info", "-h"}, "Path to the output .json file"},
        {{"generate-game-file-manifest", "--help"}, "Directory of output json files"},
        {{"generate-game-file-manifest", "-i", "game", "--help"}, "base url that contains game folder"},
    };
    for (const auto& [arguments, helpText] : cases) {
        testing::LauncherRun launcher;
        const auto result = launcher.run(arguments);
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.standardOutput.find(helpText), std::string::npos) << result.standardOutput;
        EXPECT_EQ(result.standardError, "");
        EXPECT_FALSE(std::filesystem::exists(launcher / "log")) << "no log is opened for help";
    }
}

TEST(CommandLineTest, WrongCommandLinesPrintTheHelpOnStandardErrorAndEndWithOne)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--unknown"},
        {"--lp"},
        {"positional"},
        {"generate-launcher-file-info", "-i", "in", "-o", "out.json"},
        {"generate-launcher-file-info", "-i", "in", "-o", "out.json", "--url", "u", "generate-game-file-manifest"},
        {"generate-game-file-manifest", "-i", "in", "-j", "out", "-t", "t.torrent"},
    };
    for (const auto& arguments : cases) {
        testing::LauncherRun launcher;
        const auto result = launcher.run(arguments);
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.standardError.find("OPTIONS:"), std::string::npos) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_FALSE(std::filesystem::exists(launcher / "log"));
        EXPECT_FALSE(std::filesystem::exists(launcher / "out.json"));
    }
}

TEST(CommandLineTest, TheLogPathOptionMovesTheLog)
{
    testing::LauncherRun launcher;
    const auto result = launcher.run({"--lp", "elsewhere/launcher.txt"});
    EXPECT_EQ(result.exitCode, 1) << "this build has no window";
    EXPECT_FALSE(launcher.logRecords("elsewhere/launcher.txt").empty());
    EXPECT_FALSE(std::filesystem::exists(launcher / "log"));
}

}
}
