/*
 * Checks how the launcher behaves with each state of the engine library beside it: none usable,
 * the library without its window backend, a backend of another release. It also checks which
 * libraries the dynamic loader opens for runs that need no window. LauncherWithoutEngine copies
 * the built program into a temporary folder of its own, so that only what a test puts there lies
 * beside it. LauncherRun is used where the normal build layout is wanted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "LauncherRun.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/XvfbDisplay.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

// The launcher copied into a folder of its own, with or without something in the place of
// its engine library.
struct LauncherWithoutEngine {
    // An empty path leaves no libsciter.so in the folder; any other file is copied under that
    // name.
    explicit LauncherWithoutEngine(const fs::path& engineStandIn)
    {
        fs::copy_file(ZELVANE_LAUNCHER_PROGRAM, folder / "ZelvaneLauncher.exe");
        if (!engineStandIn.empty()) {
            fs::copy_file(engineStandIn, folder / "libsciter.so");
        }
    }

    testing::ProgramResult run(const std::vector<std::string>& arguments,
                               std::map<std::string, std::string> environment = {}) const
    {
        // emplace keeps an existing key, so a caller's own value for either variable wins over
        // these defaults.
        environment.emplace("XDG_DATA_HOME", (folder / "data").string());
        environment.emplace("ZELVANE_MESSAGE_BOX_LOG", (folder / "message_boxes.jsonl").string());
        return testing::runProgram(folder / "ZelvaneLauncher.exe", arguments, folder.path(), environment);
    }

    // The boxes that the run showed, one JSON line each.
    std::string boxes() const
    {
        const fs::path log = folder / "message_boxes.jsonl";
        // A run that showed no box writes no file, which reads as an empty string here.
        return fs::exists(log) ? testing::readFile(log) : std::string();
    }

    testing::TemporaryFolder folder;
};

// The box of a window start that the engine could make no window for.
const std::string windowMissingBox =
    R"({"title":"Zelvane Launcher","message":"Error: Unable to open the launcher window: no display is available, )"
    R"(or the UI engine's window backend is missing or of another release (the log says which)."})"
    "\n";

// main's -1 reaches the parent as 255, since only the low eight bits of the exit status are passed
// on.
TEST(EngineLibraryTest, WithoutTheEngineLibraryEveryStartEndsWithMinusOneBeforeAnythingElse)
{
    // Window mode, help and a tool must all fail alike, which shows the engine is loaded before
    // the command line is parsed.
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
            // No help text means uimain's parse never ran; no log folder means engineHost.launch
            // never ran.
            EXPECT_TRUE(result.standardOutput.empty()) << "no help text before the engine";
            EXPECT_FALSE(fs::exists(launcher.folder / "log")) << "uimain never ran";
        }
    }
}


// The engine's front beside the program, without its window backend.
const fs::path engineFront = fs::path(ZELVANE_LAUNCHER_PROGRAM).parent_path() / "libsciter.so";

TEST(EngineLibraryTest, WithoutTheWindowBackendTheToolsRunAndTheWindowFailsAsWithoutADisplay)
{
    const LauncherWithoutEngine launcher(engineFront);
    // A one-byte file gives generate-launcher-file-info a release folder to read.
    testing::writeFile(launcher.folder / "release/a.bin", "a");
    const auto tool = launcher.run({"generate-launcher-file-info", "-i", "release", "-o", "info.json", "--url",
                                    "http://127.0.0.1/f"});
    EXPECT_EQ(tool.exitCode, 0) << tool.standardError;
    EXPECT_TRUE(fs::exists(launcher.folder / "info.json"));

    // A display is there: the missing backend is the only reason for the missing window.
    const testing::XvfbDisplay display;
    // Xvfb supplies a real display, so the box can only come from the missing backend.
    const auto window = launcher.run({}, {{"DISPLAY", display.display()}});
    EXPECT_EQ(window.exitCode, 1);
    EXPECT_EQ(launcher.boxes(), windowMissingBox);
    const std::string log = testing::readFile(launcher.folder / "log/log.txt");
    // The backend is looked for beside the program, in the copied folder, so the log must name
    // that path.
    const std::string backend = (launcher.folder / "libsciter_webkit.so").string();
    EXPECT_NE(log.find("Unable to load the window backend " + backend + ": " + backend +
                       ": cannot open shared object file"),
              std::string::npos)
        << log;
}

TEST(EngineLibraryTest, AWindowBackendOfAnotherReleaseIsRefusedAndTheLauncherEnds)
{
    // Each pair is a backend file, given as a path from the build, and the part of the engine's
    // refusal text that the log must contain.
    const std::vector<std::pair<fs::path, std::string>> backends = {
        {ZELVANE_WINDOW_BACKEND_OF_ANOTHER_RELEASE, " is of release another release, not of the engine's release "},
        {ZELVANE_WINDOW_BACKEND_BEFORE_RELEASE_CHECK, " tells no release: it is older than the engine's release "},
    };
    for (const auto& [standIn, refusal] : backends) {
        SCOPED_TRACE(standIn);
        const LauncherWithoutEngine launcher(engineFront);
        fs::copy_file(standIn, launcher.folder / "libsciter_webkit.so");

        const auto window = launcher.run({});

        EXPECT_EQ(window.exitCode, 1);
        // This text must not appear on standard error, which shows the refused backend was never
        // called into.
        EXPECT_EQ(window.standardError.find("window backend of another release was called"), std::string::npos)
            << window.standardError;
        const std::string log = testing::readFile(launcher.folder / "log/log.txt");
        const std::string backend = (launcher.folder / "libsciter_webkit.so").string();
        EXPECT_NE(log.find("UI engine: The window backend " + backend + refusal), std::string::npos) << log;
        EXPECT_NE(log.find(". No window is made."), std::string::npos) << log;
        // A refused backend ends the start exactly like a missing one: the same single box.
        EXPECT_EQ(launcher.boxes(), windowMissingBox);
    }
}

// The files that the dynamic loader opened for a run of the launcher.
std::string loadedFiles(const testing::LauncherRun& launcher, const std::vector<std::string>& arguments)
{
    // LD_DEBUG=files makes the loader trace every file it opens, and LD_DEBUG_OUTPUT writes that
    // trace to files named after this path plus a process-id suffix, hence the "loader." prefix
    // below.
    const fs::path trace = launcher / "loader";
    launcher.run(arguments, {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", trace.string()}});
    std::string files;
    for (const auto& entry : fs::directory_iterator(launcher / ".")) {
        if (entry.path().filename().string().starts_with("loader.")) {
            files += testing::readFile(entry.path());
            // Removing each trace file lets the next call on the same folder start from an empty
            // set.
            fs::remove(entry.path());
        }
    }
    return files;
}

// Help, a parse error and a tool run must each load libsciter.so and none of the window backend or
// the web and toolkit libraries it would bring in.
TEST(EngineLibraryTest, ARunWithoutAWindowLoadsNeitherWebKitNorGtk)
{
    const testing::LauncherRun launcher;
    testing::writeFile(launcher / "release/a.bin", "a");
    const std::vector<std::vector<std::string>> starts = {
        {"--help"},
        {"--no-such-option"},
        {"generate-launcher-file-info", "-i", "release", "-o", "info.json", "--url", "http://127.0.0.1/f"},
    };
    for (const auto& arguments : starts) {
        const std::string files = loadedFiles(launcher, arguments);
        const std::string start = ::testing::PrintToString(arguments);
        EXPECT_NE(files.find("/libsciter.so"), std::string::npos) << start << files;
        for (const char* library : {"libsciter_webkit.so", "libwebkit2gtk", "libgtk-3.so", "libsoup-3"}) {
            EXPECT_EQ(files.find(library), std::string::npos) << start << " loaded " << library;
        }
    }
}

}
}
