#pragma once

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LauncherUnderTest.h"
#include "zelvane/testing/ProcessMemory.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/Waiting.h"

namespace zelvane::testing {

// The environment of a launcher that runs in `folder`: its data folder there, the remembered
// token kept in a file, and message boxes recorded in "message_boxes.jsonl" there, not shown.
inline std::map<std::string, std::string> launcherRunEnvironment(const std::filesystem::path& folder)
{
    return {{"XDG_DATA_HOME", (folder / "data").string()},
            {"ZELVANE_TOKEN_KEY_STORE", "file"},
            {"ZELVANE_MESSAGE_BOX_LOG", (folder / "message_boxes.jsonl").string()}};
}

// Sends the process `process` `signal` `count` times, 50 ms apart.
inline void sendSignals(pid_t process, int signal, int count = 1)
{
    for (int sent = 0; sent < count; ++sent) {
        if (sent > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(process, signal);
    }
}

// Once the launcher `process` that ran in `folder` has ended: its log is whole (the last line
// ended too, every line a record) and holds each of `messages`, no file that was being written
// is left half done (as a temporary file), and no process of the launcher's is left.
inline void expectLauncherEndedWhole(pid_t process, const std::filesystem::path& folder,
                                     const std::vector<std::string>& messages)
{
    const std::filesystem::path log = folder / "log" / "log.txt";
    EXPECT_TRUE(readFile(log).ends_with("\r\n")) << "the log ends in the middle of a line";
    std::vector<std::string> written;
    for (const auto& record : readJsonLines(log)) {
        written.push_back(record.value("message", ""));
    }
    for (const std::string& message : messages) {
        EXPECT_TRUE(std::any_of(written.begin(), written.end(),
                                [&](const std::string& text) { return text.find(message) != std::string::npos; }))
            << message;
    }
    EXPECT_TRUE(waitUntil([&] { return runningProcessesOfGroup(process).empty(); }))
        << runningProcessesOfGroup(process).size() << " processes of the launcher's run on";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

// The real launcher started without a command in a folder of its own (or in the folder of an
// earlier run), on a display of its own, driven through WebDriver. Screenshots go to
// ZELVANE_UI_SCREENSHOTS when that is set (to be looked at), otherwise into the test's folder.
class LauncherWindow {
public:
    explicit LauncherWindow(const std::map<std::string, std::string>& environment = {})
        : folder(ownFolder.path()), launcher(options(environment))
    {
    }
    // A run in `runFolder`, which outlives this window: the installation and settings that an
    // earlier run left there stay.
    LauncherWindow(const std::filesystem::path& runFolder, const std::map<std::string, std::string>& environment)
        : folder(runFolder), launcher(options(environment))
    {
    }

    // A run shown on `display`, an X display that runs already (":5"), in place of one of its own.
    LauncherWindow(const std::map<std::string, std::string>& environment, const std::string& display)
        : folder(ownFolder.path()), launcher(options(environment, display))
    {
    }

    WebDriver& driver() { return launcher.driver(); }
    LauncherUnderTest& program() { return launcher; }
    // The launcher's working folder.
    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return folder / relative; }

    // Waits until the login page has placed and shown the window.
    void waitForLoginPage()
    {
        ASSERT_TRUE(pageAnswers("return location.pathname === '/pages/login_page/login_page.html' &&"
                                " document.readyState === 'complete' &&"
                                " getComputedStyle(document.body.firstChild).visibility === 'visible'"));
    }

    // Waits until `condition` (a script body) answers true; a page that is being replaced
    // meanwhile answers nothing.
    bool pageAnswers(const std::string& condition, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return waitUntil(
            [&] {
                try {
                    return script(condition) == true;
                } catch (const WebDriverError&) {
                    return false;
                }
            },
            limit, std::chrono::milliseconds(100));
    }

    // The web process of the window's page ("WebKitWebProces" in the process table), or 0
    // while there is none.
    pid_t webProcess()
    {
        const auto found = processesNamed(processTree(launcher.processId()), "WebKitWebProces");
        return found.empty() ? 0 : found.front();
    }

    // Ends the page's web process from outside, as a crash ends it, and waits until it is gone.
    void endWebProcess(int signal = SIGKILL)
    {
        const pid_t process = webProcess();
        ASSERT_NE(process, 0) << "the page has no web process";
        ::kill(process, signal);
        ASSERT_TRUE(waitUntil([&] { return webProcess() != process; }));
    }

    // Waits until `condition` answers true in the page that the window shows after its web
    // process ended: the driver deletes its session when that happens, so the page that comes
    // back is asked through a session of its own.
    bool pageAnswersAfterItsLoss(const std::string& condition, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return waitUntil(
            [&] {
                try {
                    return script(condition) == true;
                } catch (const WebDriverError& error) {
                    if (error.error() == "invalid session id") {
                        startNewSession();
                    }
                    return false;
                }
            },
            limit, std::chrono::milliseconds(100));
    }

    // Clicks the page's close button and waits (10 s at most) until the launcher has ended:
    // its exit code, none when it runs on, and how long it took from the click, in seconds.
    std::pair<std::optional<int>, double> closeWithItsButton()
    {
        const auto clicked = std::chrono::steady_clock::now();
        try {
            driver().find(".Button_Close").click();
        } catch (const WebDriverError&) {
            // The window closed before the driver heard back of its click.
        }
        const auto exitCode = launcher.waitForExit(std::chrono::seconds(10));
        return {exitCode, std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count()};
    }

    // A session of the driver in place of the one it deleted; one that cannot be started yet
    // (the page is still being loaded anew) is for the caller to try again.
    void startNewSession()
    {
        try {
            driver().startNewSession();
        } catch (const WebDriverError&) {
        }
    }

    // The test page, which nothing in the launcher loads, brought into the window.
    void openTestPage()
    {
        waitForLoginPage();
        driver().navigate("this://app/pages/test_page/test_page.html");
        ASSERT_TRUE(pageAnswers("return document.querySelector('#BaseFrame') !== null"));
    }

    nlohmann::json script(const std::string& body, const nlohmann::json& arguments = nlohmann::json::array())
    {
        return driver().executeScript(body, arguments);
    }

    // The launcher's log records, waiting (the log is flushed every few seconds) until one
    // has a message that contains `text`.
    bool logContains(const std::string& text)
    {
        return waitUntil(
            [&] {
                for (const auto& record : readJsonLines(folder / "log" / "log.txt")) {
                    if (record.value("message", "").find(text) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(15), std::chrono::milliseconds(200));
    }

    // The files of the launcher's folder that `process` holds open, by descriptor.
    std::map<int, std::string> folderFilesHeldBy(pid_t process) const
    {
        std::map<int, std::string> held;
        for (const auto& [descriptor, target] : openDescriptors(process)) {
            if (target.starts_with(folder.string() + "/")) {
                held.emplace(descriptor, target);
            }
        }
        return held;
    }

    // The files of the launcher's folder (the game's, the log, the settings, ...) that the
    // programs it started hold open, by process: none, whenever they started.
    std::map<pid_t, std::map<int, std::string>> folderFilesHeldByItsChildren() const
    {
        std::map<pid_t, std::map<int, std::string>> held;
        for (const pid_t process : processTree(launcher.processId())) {
            if (auto files = folderFilesHeldBy(process); process != launcher.processId() && !files.empty()) {
                held.emplace(process, std::move(files));
            }
        }
        return held;
    }

    // Sends the launcher `signal`, as the end of the desktop session, `kill` or Ctrl-C do;
    // `count` times, 50 ms apart, as a session manager or a double Ctrl-C sends it.
    void sendSignal(int signal, int count = 1) { sendSignals(launcher.processId(), signal, count); }

    // Once the launcher has ended: its log is whole (the last line ended too, every line a
    // record) and holds each of `messages`, and no process of the launcher's is left.
    void expectEndedWhole(const std::vector<std::string>& messages)
    {
        expectLauncherEndedWhole(launcher.processId(), folder, messages);
    }

    // Where screenshots go: ZELVANE_UI_SCREENSHOTS when that is set, else the run's folder.
    std::filesystem::path screenshotFolder() const
    {
        const char* chosen = std::getenv("ZELVANE_UI_SCREENSHOTS");
        const std::filesystem::path target = chosen != nullptr ? std::filesystem::path(chosen) : folder;
        std::filesystem::create_directories(target);
        return target;
    }

    void screenshots(const std::string& name)
    {
        const std::filesystem::path target = screenshotFolder();
        // Taken from the screen: the engine draws without compositing, for which the web
        // view has no screenshot of its own.
        launcher.windowScreenshot(target / (name + "-window.png"));
        launcher.display().screenshot(target / (name + "-screen.png"));
    }

private:
    LauncherUnderTestOptions options(const std::map<std::string, std::string>& environment,
                                     const std::string& display = "")
    {
        LauncherUnderTestOptions chosen;
        chosen.program = ZELVANE_LAUNCHER_PROGRAM;
        chosen.existingDisplay = display;
        chosen.workingFolder = folder;
        chosen.environment = launcherRunEnvironment(folder);
        for (const auto& [name, value] : environment) {
            chosen.environment[name] = value;
        }
        return chosen;
    }

    TemporaryFolder ownFolder;
    std::filesystem::path folder;
    LauncherUnderTest launcher;
};

}
