/*
 * Runs the launcher as a child process through testing::LauncherRun and checks how the command
 * line decides the run's end. Help requests end with 0 and print help on standard output.
 * Malformed lines end with 1 and print help on standard error. Neither opens a log. Without a
 * command the window mode starts and logs where --lp says. Each case takes a fresh LauncherRun, so
 * no log or output file carries over from one case to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "LauncherRun.h"
#include "zelvane/testing/Files.h"

namespace zelvane {
namespace {

TEST(CommandLineTest, HelpRequestsPrintTheirHelpOnStandardOutputAndEndWithZero)
{
    // Each pair holds the arguments and a fragment that the printed help must contain: the
    // top-level help names the commands, a command's help its own options, and a help flag after
    // other options still wins.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help"}, "generate-launcher-file-info"},
        {{"-h"}, "--lp=[log-path]"},
        {{"generate-launcher-file-info", "-h"}, "-o[output-json]"},
        {{"generate-game-file-manifest", "--help"}, "-j[output-json-dir]"},
        {{"generate-game-file-manifest", "-i", "game", "--help"}, "--url=[download-url]"},
    };
    for (const auto& [arguments, helpText] : cases) {
        testing::LauncherRun launcher;
        const auto result = launcher.run(arguments);
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.standardOutput.find(helpText), std::string::npos) << result.standardOutput;
        EXPECT_EQ(result.standardError, "");
        // uimain answers args::Help before engineHost.launch, so no log folder may appear.
        EXPECT_FALSE(std::filesystem::exists(launcher / "log")) << "no log is opened for help";
    }
}

TEST(CommandLineTest, WrongCommandLinesPrintTheHelpOnStandardErrorAndEndWithOne)
{
    // Each line must make parse throw args::Error: an unknown option, an option without its value,
    // a stray positional, a command without its --url, two commands at once, and a command given
    // an option it does not take.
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
        // "OPTIONS:" is the heading of the help text, so its presence shows the help went to
        // standard error.
        EXPECT_NE(result.standardError.find("OPTIONS:"), std::string::npos) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_FALSE(std::filesystem::exists(launcher / "log"));
        // The tool never runs on a rejected line, so its output file must not exist.
        EXPECT_FALSE(std::filesystem::exists(launcher / "out.json"));
    }
}

TEST(CommandLineTest, WithoutACommandTheWindowModeStartsWithTheLogWhereTheOptionSays)
{
    // An empty line logs to the default log/log.txt under the run folder; --lp is accepted both as
    // a separate value and in the "=" form.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "log/log.txt"},
        {{"--lp", "elsewhere/launcher.txt"}, "elsewhere/launcher.txt"},
        {{"--lp=other.txt"}, "other.txt"},
    };
    for (const auto& [arguments, logFile] : cases) {
        // Without a display the window cannot open: the run says so in its box and ends with 1.
        testing::LauncherRun launcher;
        // With both display variables emptied the engine makes no window: openLauncherWindow logs
        // the reason and shows its box, and the message loop ends at once with 1.
        const auto result = launcher.run(arguments, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_EQ(result.exitCode, 1);
        const std::string boxes = testing::readFile(launcher.messageBoxLog());
        EXPECT_NE(boxes.find("Error: Unable to open the launcher window"), std::string::npos) << boxes;
        // Reading the records from the path under test shows that the --lp value was honoured, not
        // only the default.
        const auto records = launcher.logRecords(logFile);
        EXPECT_FALSE(records.empty()) << logFile;
        // The engine's own message, labelled as the engine's.
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& record) {
            // logEngineOutput prefixes the engine's own output, as opposed to a page's, with "UI
            // engine: ".
            return record.value("message", "") == "UI engine: No display to open a window on.";
        })) << logFile;
    }
}

}
}
