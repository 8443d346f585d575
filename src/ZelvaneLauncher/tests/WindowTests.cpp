#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "LauncherRun.h"
#include "LauncherWindow.h"
#include "zelvane/testing/AnimatedPictures.h"
#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/GameServices.h"
#include "zelvane/testing/LauncherWebServices.h"
#include "zelvane/testing/LoopbackCertificates.h"
#include "zelvane/testing/LoopbackHttpServer.h"
#include "zelvane/testing/LoopbackPorts.h"
#include "zelvane/testing/MappedWindowWatch.h"
#include "zelvane/testing/ProcessWindowWatch.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/Utility/NamedMutex.h"

namespace zelvane {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::FakeWebService;
using testing::LauncherWindow;

// Runs `body` as an async function in the page, where `common` and `utilities` are the
// interface's common elements and utilities modules.
std::string withModules(const std::string& body)
{
    return "return (async () => {"
           "  const common = await import('/js/import_elements_common.js');"
           "  const utilities = await import('/js/import_utilities.js');" +
           body + "})();";
}

TEST(WindowTest, StartsHiddenOnTheLoginPageWhichPlacesAndShowsTheWindow)
{
    // The launcher information is held, so no error box grows the window below its place
    // while the test reads it: the page centres the window once, at the height it has then.
    testing::LauncherWebServices services;
    services.launcherInfo.answer("GET", "/info/launcher_data_launcher_info.json",
                                 testing::FakeReply::held(testing::FakeReply::json("{}")));
    LauncherWindow window(services.launcherEnvironment());
    window.waitForLoginPage();
    ASSERT_TRUE(services.launcherInfo.waitForRequests("/info/launcher_data_launcher_info.json", 1));
    const json state = window.script(
        "return {title: document.title, url: location.href, box: Window.this.box(),"
        " area: Window.this.screenBox('workarea'), ratio: devicePixelRatio}");
    EXPECT_EQ(state["title"], "Zelvane Launcher");
    EXPECT_EQ(state["url"], "this://app/pages/login_page/login_page.html");
    EXPECT_EQ(state["ratio"], 1.0);
    // 400 logical pixels wide, centred on the work area (all of Xvfb's screen).
    const json box = state["box"];
    const json area = state["area"];
    EXPECT_EQ(box[2], 400);
    EXPECT_GT(box[3], 50);
    EXPECT_EQ(box[0], std::lround((area[2].get<int>() - 400) / 2.0));
    EXPECT_EQ(box[1], std::lround((area[3].get<int>() - box[3].get<int>()) / 2.0));
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Mounted"));
    // GLib's assertion lines (a setting that WebKit refused, ...): none.
    EXPECT_EQ(window.program().output().find("CRITICAL"), std::string::npos) << window.program().output();
    window.screenshots("login-shell");
}

// The window is mapped with nothing of it on the screen, and every picture that the screen
// shows in its place from then on is either the screen behind it (the window is not to be
// seen yet) or the page: never the empty window.
TEST(WindowTest, TheWindowShowsThePageFromTheMomentItIsSeen)
{
    const testing::XvfbDisplay display;
    testing::MappedWindowWatch watch(display.display(), std::chrono::milliseconds(1500));
    LauncherWindow window(std::map<std::string, std::string>{}, display.display());
    window.waitForLoginPage();
    const std::vector<testing::WindowPicture> pictures = watch.pictures(std::chrono::seconds(20));
    ASSERT_FALSE(pictures.empty());
    EXPECT_TRUE(watch.mappedUnseen()) << "the whole window was on the screen as it was mapped";
    const auto white = [](const testing::WindowPicture& picture) { return picture.shareAtLeast(0xF0); };
    const auto seen = [](const testing::WindowPicture& picture) { return picture.shareAtLeast(0x08) > 0.5; };
    const auto firstSeen = std::find_if(pictures.begin(), pictures.end(), seen);
    ASSERT_NE(firstSeen, pictures.end()) << "the window was never seen";
    firstSeen->save(window.screenshotFolder() / "window-first-seen.png");
    const auto whitest = std::max_element(pictures.begin(), pictures.end(),
                                          [&](const auto& a, const auto& b) { return white(a) < white(b); });
    whitest->save(window.screenshotFolder() / "window-whitest.png");
    for (const testing::WindowPicture& picture : pictures) {
        EXPECT_LT(white(picture), 0.05) << picture.afterMapping.count() << " ms after the mapping";
    }
    EXPECT_TRUE(seen(pictures.back())) << "the page stays";
}

TEST(WindowTest, MainFrameMethodsAnswerFromScriptAndShutdownEndsTheLauncher)
{
    LauncherWindow window;
    window.waitForLoginPage();
    const json answers = window.script(
        "const frame = Window.this.MainFrame;"
        "return {data: frame.getVFSPath('/SciterDataDir'), unmounted: frame.getVFSPath('/NoSuchMount/x'),"
        " number: frame.getVFSPath(42), version: frame.getLauncherVersion(),"
        " hotReload: frame.isHotReloadButtonEnabled(), settings: frame.load_SettingsPage(),"
        " methods: Object.keys(frame)}");
    EXPECT_EQ(answers["data"], "this://app");
    EXPECT_EQ(answers["unmounted"], "");
    EXPECT_EQ(answers["number"], "");
    EXPECT_EQ(answers["version"], "22.2.3");
    EXPECT_EQ(answers["hotReload"], false);
    EXPECT_EQ(answers["settings"], false) << "the archive has no settings page";
    EXPECT_EQ(answers["methods"], json::parse(R"(["shutdown","getLauncherVersion","getVFSPath",
        "isHotReloadButtonEnabled","load_LoginPage","load_GamePage","load_SettingsPage",
        "load_SelfUpdaterPage","show"])"));
    EXPECT_TRUE(window.logContains(
        "UI engine: Unable to load this://app/pages/settings_page/settings_page.html: no such member in the archive."));

    // A load replaces the page in the same window.
    window.openTestPage();
    const std::string handle = window.driver().command("GET", "/window").get<std::string>();
    window.script("setTimeout(() => Window.this.MainFrame.load_LoginPage(), 0)");
    window.waitForLoginPage();
    EXPECT_EQ(window.driver().command("GET", "/window").get<std::string>(), handle);
    EXPECT_EQ(window.driver().command("GET", "/window/handles").size(), 1u);

    // Later than the script's own answer, which the closing window would otherwise swallow.
    window.script("setTimeout(() => Window.this.MainFrame.shutdown(), 300)");
    EXPECT_EQ(window.program().waitForExit(), 0);
    EXPECT_TRUE(window.logContains("Launcher Manager is shutting down..."));
}

// The end of the desktop session, `kill`, Ctrl-C or a closed terminal end the launcher as its
// close button does: the window closes, the engine shuts down, and the exit code is 0. A second
// signal while that goes on is the same request.
TEST(WindowTest, EndingSignalsEndTheLauncherAsItsCloseButtonDoes)
{
    const std::pair<int, int> cases[] = {{SIGTERM, 1}, {SIGINT, 1}, {SIGHUP, 1}, {SIGTERM, 2}};
    for (const auto& [signal, count] : cases) {
        SCOPED_TRACE(std::to_string(count) + " " + sigabbrev_np(signal));
        LauncherWindow window;
        window.waitForLoginPage();
        window.sendSignal(signal, count);
        EXPECT_EQ(window.program().waitForExit(), 0);
        window.expectEndedWhole({"Engine stop request received.", "Sending Shutdown Request to Managers"});
    }
}

// The launcher as a desktop starts it, without a driver, on `display`, in `folder`.
testing::ChildProcess startLauncherOn(const testing::XvfbDisplay& display, const std::filesystem::path& folder)
{
    testing::ChildProcessOptions options;
    options.workingFolder = folder;
    options.outputFile = folder / "output.txt";
    options.environment = testing::launcherRunEnvironment(folder);
    options.environment.insert({{"DISPLAY", display.display()}, {"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}});
    return testing::ChildProcess({ZELVANE_LAUNCHER_PROGRAM}, options);
}

// A signal before the window shows, alone or with a second one 50 ms later, ends the start at
// its next step: the engine shuts down, the log is whole, the exit code is 0, nothing of the
// launcher is left, and the next start is normal. The moments count from the start, but come
// no earlier than the launcher's first steps (it holds its mutex then): before `main` runs, a
// program has nothing of its own to take a signal with.
TEST(WindowTest, EndingSignalsBeforeTheWindowShowsEndTheStartWhole)
{
    using namespace std::chrono_literals;
    const testing::XvfbDisplay display;
    const testing::TemporaryFolder run;
    for (const auto delay : {100ms, 300ms, 500ms}) {
        for (const int count : {1, 2}) {
            SCOPED_TRACE(std::to_string(count) + " SIGTERM after " + std::to_string(delay.count()) + " ms");
            const auto started = std::chrono::steady_clock::now();
            testing::ChildProcess launcher = startLauncherOn(display, run.path());
            ASSERT_TRUE(testing::waitUntil([] { return isNamedMutexHeld("Zelvane_Launcher"); }, 10s, 1ms));
            std::this_thread::sleep_until(started + delay);
            testing::sendSignals(launcher.id(), SIGTERM, count);
            EXPECT_EQ(launcher.waitFor(20s), 0);
            testing::expectLauncherEndedWhole(launcher.id(), run.path(),
                                              {"Engine stop request received.", "Sending Shutdown Request to Managers"});
        }
    }
    LauncherWindow next(run.path(), {});
    next.waitForLoginPage();
}

// A signal that comes as the engine starts (strace sends it as the log file opens) ends the start
// before any window is made, even where no display could have shown one: exit code 0, the reason
// and the engine's shutdown in the log.
TEST(WindowTest, ASignalAsTheEngineStartsEndsTheStartBeforeTheWindow)
{
    testing::LauncherRun launcher;
    const auto result = launcher.runUnderStrace(
        {"-P", "./log/log.txt", "-e", "trace=openat", "-e", "inject=openat:signal=SIGTERM:when=1"}, {});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    std::vector<std::string> messages;
    for (const auto& record : launcher.logRecords()) {
        messages.push_back(record.value("message", ""));
    }
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Zelvane Launcher stopped by SIGTERM before its window opened."),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Engine stop request received."), messages.end());
    EXPECT_FALSE(std::filesystem::exists(launcher.messageBoxLog())) << "no box of a missing window";
}

// A signal while a box or the folder chooser that a page's call opened is open answers it as
// its button would, and the road after it goes on once the call has returned: after the fatal
// box of a game client that cannot be started, its record and exit code 1; after the page's own
// fatal box, which the page follows by closing the window, the shutdown and exit code 0; after
// the chooser, answered as its Cancel, the shutdown that the signal asked for and exit code 0.
// The boxes are shown (no box log), and the real chooser too (no chooser answer).
TEST(WindowTest, AnEndingSignalAnswersAnOpenBoxOrChooserAndTheRoadAfterItGoesOn)
{
    using namespace std::chrono_literals;
    struct Case {
        std::string road;
        std::string call;
        int exitCode;
        std::string lastRecord;
    };
    const Case cases[] = {
        {"launching the game client", "NativeGamePage.launchKYGameClient('token')", 1,
         "Unable to launch KY_GameClient.exe.Unable to create process"},
        {"the page's fatal error", "NativeGamePage.showFatalErrorMessageBox('Error: test'); Window.this.close()", 0,
         "Sending Shutdown Request to Managers"},
        {"the folder chooser", "Window.this.selectFolder({caption: 'Installation folder'})", 0,
         "Sending Shutdown Request to Managers"},
    };
    for (const auto& [road, call, exitCode, lastRecord] : cases) {
        SCOPED_TRACE(road);
        const testing::XvfbDisplay display;
        LauncherWindow window({{"ZELVANE_MESSAGE_BOX_LOG", ""}}, display.display());
        window.waitForLoginPage();
        testing::ProcessWindowWatch watch(display.display());
        window.script("setTimeout(() => { " + call + "; }, 0); return true;");
        ASSERT_TRUE(watch.waitForMapping(window.program().processId(), 20s)) << "nothing was shown";
        window.sendSignal(SIGTERM, 2);
        EXPECT_EQ(window.program().waitForExit(10s), exitCode);
        window.expectEndedWhole({lastRecord});
        const auto records = testing::readJsonLines(window / "log" / "log.txt");
        ASSERT_FALSE(records.empty());
        EXPECT_NE(records.back().value("message", "").find(lastRecord), std::string::npos)
            << records.back().value("message", "");
    }
}

TEST(WindowTest, TheTestPageAndEveryCommonElement)
{
    LauncherWindow window;
    window.openTestPage();
    EXPECT_TRUE(window.logContains("Sciter.JS: Test Page - Mounted"));
    const json box = window.script("return Window.this.box()");
    EXPECT_EQ(box[2], 400);
    EXPECT_EQ(box[3], 400);
    window.screenshots("test-page");

    const json state = window.script(withModules(R"js(
        const {Checkbox, CloseButton, Container, HotReloadButton, LinkIcon, MinimizeButton, ProgressBar,
               ProgressText, SettingsButton} = common;
        window.clicks = [];
        window.pointer = [];
        const note = (name) => () => window.clicks.push(name);
        const notePointer = (name) => () => window.pointer.push(name);
        class Gallery extends Element {
          render() {
            return JSX("div", {id: "BaseFrame", role: "window-caption"},
              JSX(Container, {id: "Container_WindowButtons", flow: "h", width: "100%"},
                JSX(HotReloadButton, {id: "hidden-reload", visible: "false", dOnClick: note("reload")}),
                JSX(HotReloadButton, {visible: "true", dOnClick: note("reload")}),
                JSX(SettingsButton, {dOnClick: note("settings")}),
                JSX(MinimizeButton, {}), JSX(CloseButton, {})),
              JSX(Container, {id: "gone", visible: "false"}, JSX("p", {}, "never seen")),
              JSX(Container, {id: "row", flow: "h", dOnHover: notePointer("hover"), dOnUnhover: notePointer("unhover")},
                JSX(Checkbox, {id: "box", checked: "true", dOnClick: note("checkbox")}),
                JSX("p", {}, "Remember me"), JSX(LinkIcon, {})),
              JSX(ProgressText, {stateText: "Downloading", bProgressPercentageVisible: true,
                progressPercentageText: "( 45.3% )", bProgressSizeVisible: "true",
                progressSizeText: "[ 12.5 / 25.0 GB ]", bDownloadSpeedVisible: false,
                downloadSpeedText: "hidden speed"}),
              JSX("div", {id: "null-bar"}, JSX(ProgressBar, {taskProgress: null})),
              JSX("div", {id: "half-bar"}, JSX(ProgressBar, {taskProgress: 0.5})));
          }
        }
        document.body.patch(JSX(Gallery, {}));
        const width = (selector) => document.querySelector(selector).getBoundingClientRect().width;
        const hidden = document.querySelector("#Container_WindowButtons > button");
        return {
          nullBar: width("#null-bar .ProgressBar") / width("#null-bar .SubContainer_ProgressBar"),
          halfBar: width("#half-bar .ProgressBar") / width("#half-bar .SubContainer_ProgressBar"),
          goneHeight: document.querySelector("#gone").getBoundingClientRect().height,
          hiddenReloadWidth: hidden.getBoundingClientRect().width,
          hiddenReloadVisibility: getComputedStyle(hidden).visibility,
          checkmarks: document.querySelectorAll(".Button_Checkbox_Checkmark").length,
          speedDisplay: getComputedStyle(document.querySelector(".DownloadSpeedText")).display,
          sizeText: document.querySelector(".ProgressSizeText").textContent,
        };)js"));
    EXPECT_NEAR(state["nullBar"].get<double>(), 0.15, 0.01);
    EXPECT_NEAR(state["halfBar"].get<double>(), 0.5, 0.01);
    EXPECT_EQ(state["goneHeight"], 0) << "an invisible Container takes no space";
    EXPECT_EQ(state["hiddenReloadWidth"], 22) << "an invisible HotReloadButton keeps its space";
    EXPECT_EQ(state["hiddenReloadVisibility"], "hidden");
    EXPECT_EQ(state["checkmarks"], 1);
    EXPECT_EQ(state["speedDisplay"], "none");
    EXPECT_EQ(state["sizeText"], "[ 12.5 / 25.0 GB ]");
    window.screenshots("common-elements");

    // The check box answers a press that ends on it, not a release alone; the buttons and
    // the row answer clicks and the pointer.
    window.script("document.querySelector('.Button_Checkbox').dispatchEvent("
                  "new MouseEvent('mouseup', {bubbles: true}))");
    window.driver().find(".Button_Checkbox").click();
    window.driver().find(".Button_Settings").click();
    window.driver().findAll(".Button_HotReload")[1].click();
    window.driver().command("POST", "/actions",
                            {{"actions",
                              {{{"type", "pointer"},
                                {"id", "mouse"},
                                {"actions",
                                 {{{"type", "pointerMove"}, {"x", 0}, {"y", 0}, {"origin", window.driver().find("#row").reference()}},
                                  {{"type", "pointerMove"}, {"x", 5}, {"y", 5}, {"origin", "viewport"}}}}}}}});
    EXPECT_EQ(window.script("return window.clicks"), json::parse(R"(["checkbox","settings","reload"])"));
    const json pointer = window.script("return window.pointer");
    ASSERT_GE(pointer.size(), 2u);
    EXPECT_EQ(pointer[pointer.size() - 2], "hover");
    EXPECT_EQ(pointer.back(), "unhover");

    // The caption drags the window; the close button's role closes it and ends the launcher.
    const json before = window.script("return Window.this.box()");
    const json caption = window.driver().find("#row").reference();
    window.driver().command(
        "POST", "/actions",
        {{"actions",
          {{{"type", "pointer"},
            {"id", "drag"},
            {"actions",
             {{{"type", "pointerMove"}, {"x", 150}, {"y", 0}, {"origin", caption}},
              {{"type", "pointerDown"}, {"button", 0}},
              {{"type", "pointerMove"}, {"x", 200}, {"y", 30}, {"origin", caption}, {"duration", 100}},
              {{"type", "pointerUp"}, {"button", 0}}}}}}}});
    EXPECT_TRUE(window.pageAnswers("const [x, y] = Window.this.box(); return x === " +
                                   std::to_string(before[0].get<int>() + 50) + " && y === " +
                                   std::to_string(before[1].get<int>() + 30)))
        << window.script("return Window.this.box()");
    // Clicked from a timer: the closing window takes the click command's answer with it.
    window.script("setTimeout(() => document.querySelector('.Button_Close').click(), 300)");
    EXPECT_EQ(window.program().waitForExit(), 0);
}

// Each sub-page logs its mount line first and runs a tick of its own every 200 ms while it
// is shown, and only then.
TEST(WindowTest, EverySubPageLogsItsMountLineAndTicksWhileItIsShown)
{
    LauncherWindow window;
    window.openTestPage();
    window.script(R"js(
        return (async () => {
          // The game page loads the Markdown renderer that the settings sub-page uses.
          window.marked = {parse: (text) => text};
          const timers = window.subPageTimers = [];
          const [startTimer, stopTimer] = [window.setInterval, window.clearInterval];
          window.setInterval = (callback, ms) => {
            const id = startTimer(callback, ms);
            timers.push({id, ms, stopped: false});
            return id;
          };
          window.clearInterval = (id) => {
            timers.filter((timer) => timer.id === id).forEach((timer) => { timer.stopped = true; });
            stopTimer(id);
          };
          const subPages = {
            settings: (await import("/js/subpages/settings_page.js")).SettingsPage,
            install: (await import("/js/subpages/install_subpage.js")).InstallSubPage,
            modal: (await import("/js/subpages/modal_subpage.js")).ModalSubPage,
            agreement: (await import("/js/subpages/agreement_subpage.js")).AgreementSubPage,
          };
          window.showSubPage = (name) =>
            document.body.patch(JSX("div", {id: "Holder"}, name ? JSX(subPages[name], {}) : null));
        })();)js");
    const std::vector<std::pair<std::string, std::string>> subPages = {
        {"settings", "Settings SubPage - Loading the settings."},
        {"install", "Install SubPage - Mounted"},
        {"modal", "Modal SubPage - Mounted"},
        {"agreement", "Agreement SubPage - Mounted"},
    };
    for (const auto& [name, mountLine] : subPages) {
        SCOPED_TRACE(name);
        const std::size_t before = window.script("return window.subPageTimers.length");
        window.script("showSubPage(arguments[0])", json::array({name}));
        EXPECT_TRUE(window.pageAnswers("return document.querySelector('#Holder').children.length === 1"));
        const json started = window.script("return window.subPageTimers.slice(arguments[0])", json::array({before}));
        ASSERT_EQ(started.size(), 1u) << started.dump();
        EXPECT_EQ(started[0]["ms"], 200);
        EXPECT_EQ(started[0]["stopped"], false);

        window.script("showSubPage(null)");
        EXPECT_TRUE(window.pageAnswers("return window.subPageTimers[" + std::to_string(before) + "].stopped"));
    }
    for (const auto& [name, mountLine] : subPages) {
        EXPECT_TRUE(window.logContains("Sciter.JS: " + mountLine)) << name;
    }
}

TEST(WindowTest, HandlerMethodsNamedWithSelectorsGetTheEngineKeyCodes)
{
    LauncherWindow window;
    window.openTestPage();
    window.script(R"js(
        class Form extends Element {
          keys = [];
          changes = [];
          render() {
            return JSX("div", {id: "BaseFrame"}, JSX("input", {id: "field"}), JSX("p", {id: "seen"},
                       this.keys.join(",") + "|" + this.changes.join(",")));
          }
          ["on keyup at #field"](event) { this.componentUpdate({keys: [...this.keys, event.code]}); }
          ["on change at #field"](event, field) { this.componentUpdate({changes: [...this.changes, field.value]}); }
        }
        document.body.patch(JSX(Form, {}));)js");
    window.driver().find("#field").sendKeys(std::string("ab") + testing::keys::enter);
    EXPECT_EQ(window.driver().find("#seen").text(), "65,66,257|a,ab");
}

TEST(WindowTest, WindowSizeAndPlaceFollowTheDevicePixelRatio)
{
    for (const double scale : {1.0, 1.5}) {
        LauncherWindow window(std::map<std::string, std::string>{{"ZELVANE_UI_SCALE", scale == 1.0 ? "1" : "1.5"}});
        window.openTestPage();
        const json sized = window.script(withModules(R"js(
            utilities.setWindowDimensions(400);
            const afterWidth = Window.this.box();
            utilities.moveWindowToMiddleOfScreen(800, 520);
            return {ratio: devicePixelRatio, sized: afterWidth, centred: Window.this.box(),
                    area: Window.this.screenBox("workarea")};)js"));
        SCOPED_TRACE(scale);
        EXPECT_EQ(sized["ratio"], scale);
        // 400 logical pixels wide, as high as the 400 × 400 frame.
        EXPECT_EQ(sized["sized"][2], std::lround(400 * scale));
        EXPECT_EQ(sized["sized"][3], std::lround(400 * scale));
        const json& area = sized["area"];
        const long width = std::lround(800 * scale);
        const long height = std::lround(520 * scale);
        EXPECT_EQ(sized["centred"], json::array({area[0].get<long>() + (area[2].get<long>() - width) / 2,
                                                 area[1].get<long>() + (area[3].get<long>() - height) / 2, width,
                                                 height}));
        if (scale != 1.0) {
            window.screenshots("test-page-scaled");
        }
    }
}

// A server that answers what the fetch tests need.
struct FetchServer {
    FetchServer()
    {
        auto& routes = http.server();
        routes.Post("/login", [this](const httplib::Request& request, httplib::Response& response) {
            const std::scoped_lock lock(mutex);
            origins.push_back(request.get_header_value("Origin"));
            response.set_header("Set-Cookie", "first=1; Path=/");
            response.set_header("Set-Cookie", "web_session_cookie=TOKEN-42; Path=/; HttpOnly");
            response.set_content(R"({"success": true})", "application/json");
        });
        routes.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            std::string body(30 * 1000 * 1000, '\0');
            for (std::size_t i = 0; i < body.size(); ++i) {
                body[i] = static_cast<char>(i % 251);
            }
            response.set_content(body, "application/octet-stream");
        });
        routes.Get("/text", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("not json", "text/plain");
        });
        // Sets the cookie named in the query; answers the cookies that a request carries.
        routes.Get("/cookie/set", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Set-Cookie",
                                request.get_param_value("name") + "=1; Path=/; HttpOnly; SameSite=Lax");
            response.set_content("set", "text/plain");
        });
        routes.Get("/cookie/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        routes.Get("/silent", [this](const httplib::Request&, httplib::Response& response) {
            for (int i = 0; i < 100 && !stopping; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            response.set_content("late", "text/plain");
        });
    }
    ~FetchServer() { stopping = true; }

    testing::LoopbackHttpServer http;
    std::mutex mutex;
    std::vector<std::string> origins;
    std::atomic<bool> stopping = false;
};

TEST(WindowTest, NativeFetchGivesHeadersBodiesAndProgressAndTimesOutOnSilence)
{
    FetchServer server;
    LauncherWindow window;
    window.openTestPage();
    const json answers = window.script(withModules(R"js(
        const base = arguments[0];
        const login = await fetch(base + "/login", {method: "POST", credentials: "include",
          headers: {"Content-Type": "application/json", "Origin": "https://account.example"},
          body: JSON.stringify({emailAddr: "ada@example.com"})});
        const progress = [];
        const started = [fetch(base + "/big", {downloadProgress: (done, total) => progress.push([done, total])}),
                         fetch(base + "/text"), fetch(base + "/login", {method: "POST", body: "{}"})];
        const [big, text, second] = await Promise.all(started);
        const bytes = new Uint8Array(await big.arrayBuffer());
        let wrong = 0;
        for (let i = 0; i < bytes.length; i += 9973) if (bytes[i] !== i % 251) ++wrong;
        const notJson = await utilities.getPromiseResponse(text.json());
        const silent = await utilities.getPromiseResponse(utilities.fetchWithTimeout(300, base + "/silent"));
        const refused = await utilities.getPromiseResponse(fetch("http://127.0.0.1:" + arguments[1] + "/x"));
        return {status: login.status, cookie: login.headers["set-cookie"], json: await login.json(),
                reread: (await utilities.getPromiseResponse(login.text()))[0]?.name,
                length: bytes.length, wrong, last: progress.at(-1), calls: progress.length,
                notJson: notJson[0]?.name, silent: [silent[0]?.message, silent[1] === undefined],
                refused: [refused[0]?.name, refused[1] === undefined], secondStatus: second.status};)js"),
                                       json::array({server.http.url(), testing::freeLoopbackPort()}));
    EXPECT_EQ(answers["status"], 200);
    EXPECT_EQ(answers["cookie"], "first=1; Path=/; web_session_cookie=TOKEN-42; Path=/; HttpOnly");
    EXPECT_EQ(answers["json"], json::parse(R"({"success": true})"));
    EXPECT_EQ(answers["reread"], "TypeError") << "a body is read once";
    EXPECT_EQ(server.origins.front(), "https://account.example") << "headers a browser would withhold go out";
    EXPECT_EQ(answers["length"], 30000000);
    EXPECT_EQ(answers["wrong"], 0);
    EXPECT_EQ(answers["last"], json::array({30000000, 30000000}));
    EXPECT_GT(answers["calls"].get<int>(), 1) << "progress arrives while the body streams";
    EXPECT_EQ(answers["notJson"], "SyntaxError");
    EXPECT_EQ(answers["silent"], json::array({"Request for " + server.http.url() +
                                                  "/silent timed out after 300 milliseconds",
                                              true}));
    EXPECT_EQ(answers["refused"], json::array({"TypeError", true}));
    EXPECT_EQ(answers["secondStatus"], 200);
}

TEST(WindowTest, CookiesThatRepliesSetGoBackToTheirHostOnlyWithCredentialsInclude)
{
    FetchServer server;
    LauncherWindow window;
    window.openTestPage();
    const json answers = window.script(R"js(return (async () => {
        const base = arguments[0];
        const cookies = async (options) => (await fetch(base + "/cookie/echo", options)).text();
        // Replies of requests without "include" leave nothing behind.
        await fetch(base + "/cookie/set?name=omitted", {credentials: "omit"});
        await fetch(base + "/cookie/set?name=unasked");
        await fetch(base + "/cookie/set?name=sameorigin", {credentials: "same-origin"});
        const beforeInclude = await cookies({credentials: "include"});
        await fetch(base + "/cookie/set?name=kept", {credentials: "include"});
        let refused;
        try { await fetch(base + "/cookie/echo", {credentials: "always"}); } catch (error) { refused = error.name; }
        return {beforeInclude, include: await cookies({credentials: "include"}),
                omit: await cookies({credentials: "omit"}), sameOrigin: await cookies({credentials: "same-origin"}),
                unasked: await cookies({}), refused};
      })();)js",
                                       json::array({server.http.url()}));
    EXPECT_EQ(answers["beforeInclude"], "");
    EXPECT_EQ(answers["include"], "kept=1");
    EXPECT_EQ(answers["omit"], "");
    EXPECT_EQ(answers["sameOrigin"], "") << "the pages' origin is the archive: web hosts are other origins";
    EXPECT_EQ(answers["unasked"], "");
    EXPECT_EQ(answers["refused"], "TypeError");
}

// What a page's fetch answered for each address (with its options): the status and the
// body's length, or the error's name and message.
json fetchOutcomes(LauncherWindow& window, const json& requests)
{
    return window.script(R"js(return (async () => {
        const outcome = ([address, options]) => fetch(address, options).then(
          async (response) => [response.status, (await response.arrayBuffer()).byteLength],
          (error) => [error.name, error.message]);
        const outcomes = [];
        for (const request of arguments[0]) outcomes.push(await outcome(request));
        return outcomes;
      })();)js",
                         json::array({requests}));
}

// Local files are read as a browser reads file addresses: the query names no file.
TEST(WindowTest, FetchTakesWebFileAndArchiveAddressesOnly)
{
    LauncherWindow window;
    window.openTestPage();
    const std::filesystem::path file = window / "launcher info.json";
    testing::writeFile(file, R"({"availableVersion": "22.2.3"})");
    const std::string address = "file://" + (window / "launcher%20info.json").string();
    const std::string missing = "file://" + (window / "missing.json").string();
    const json answers = fetchOutcomes(
        window, json::array({json::array({address, json::object()}),
                             json::array({address + "?dummy-variable=1765900000000", json::object()}),
                             json::array({"FILE" + address.substr(4), json::object()}),
                             json::array({missing, json::object()}),
                             json::array({"file://" + window.path().string(), json::object()}),
                             json::array({"file://elsewhere/etc/hostname", json::object()}),
                             json::array({"data:text/plain,hello", json::object()}),
                             json::array({"about:blank", json::object()}),
                             json::array({"this://app/css/main.css", json::object()})}));
    const std::string refusal = "fetch takes only http, https, file and this://app addresses, not ";
    const auto size = static_cast<long>(std::filesystem::file_size(file));
    const auto failed = [](const json& answer, const std::string& text) {
        return answer[0] == "TypeError" && answer[1].get<std::string>().find(text) != std::string::npos;
    };
    EXPECT_EQ(answers[0], json::array({200, size}));
    EXPECT_EQ(answers[1], json::array({200, size})) << "the query is not part of the file's name";
    EXPECT_EQ(answers[2], json::array({200, size}));
    EXPECT_TRUE(failed(answers[3], "No such file or directory")) << answers[3];
    EXPECT_EQ(answers[4][0], "TypeError") << "a folder is no file";
    EXPECT_TRUE(failed(answers[5], "Not a local file")) << answers[5];
    EXPECT_EQ(answers[6], json::array({"TypeError", refusal + "data:text/plain,hello"}));
    EXPECT_EQ(answers[7], json::array({"TypeError", refusal + "about:blank"}));
    EXPECT_EQ(answers[8][0], 200);
}

// A request takes no more body than it says: a longer one fails at once when its length is
// announced, else as soon as more has arrived, however long the rest would be.
TEST(WindowTest, AFetchFailsWithABodyLongerThanItTakes)
{
    FakeWebService server;
    std::string incompressible(100000, '\0');
    std::mt19937 generator(3);
    std::generate(incompressible.begin(), incompressible.end(), [&] { return static_cast<char>(generator()); });
    server.answer("GET", "/announced", FakeReply::generated(1000));
    server.answer("GET", "/chunked", FakeReply::streamed(1000));
    server.answer("GET", "/empty", FakeReply::bytes(""));
    server.answer("GET", "/gzipped", FakeReply::gzipped(incompressible));
    server.answer("GET", "/endless", FakeReply::streamed(std::size_t{480} << 20));
    LauncherWindow window;
    window.openTestPage();
    const std::filesystem::path file = window / "file.bin";
    testing::writeFile(file, std::string(1000, 'x'));
    const auto bound = [](long bytes) { return json{{"maxBodyBytes", bytes}}; };
    const json answers = fetchOutcomes(
        window, json::array({json::array({server.url("/announced"), bound(1000)}),
                             json::array({server.url("/announced"), bound(999)}),
                             json::array({server.url("/chunked"), bound(1000)}),
                             json::array({server.url("/chunked"), bound(999)}),
                             json::array({server.url("/empty"), bound(0)}),
                             json::array({server.url("/gzipped"), bound(100000)}),
                             json::array({server.url("/gzipped"), bound(99999)}),
                             json::array({server.url("/endless"), bound(1 << 20)}),
                             json::array({"file://" + file.string(), bound(999)}),
                             json::array({server.url("/announced"), bound(-1)})}));
    // A reply that arrived larger than the request takes is refused as one that the page cannot
    // take (a RangeError), not as a request that failed (a TypeError).
    const auto longer = [](long bytes, const std::string& rest) {
        return json::array({"RangeError", "The response's body " + rest + " bytes this request takes" +
                                             (bytes < 0 ? "." : ": " + std::to_string(bytes) + " bytes had arrived.")});
    };
    EXPECT_EQ(answers[0], json::array({200, 1000}));
    EXPECT_EQ(answers[1], longer(-1, "of 1000 bytes is larger than the 999"));
    EXPECT_EQ(answers[2], json::array({200, 1000}));
    EXPECT_EQ(answers[3], longer(1000, "is larger than the 999"));
    EXPECT_EQ(answers[4], json::array({200, 0}));
    EXPECT_EQ(answers[5], json::array({200, 100000})) << "a compressed length is no body length";
    EXPECT_EQ(answers[6][0], "RangeError");
    EXPECT_EQ(answers[7][0], "RangeError");
    EXPECT_NE(answers[7][1].get<std::string>().find("is larger than the 1048576 bytes"), std::string::npos);
    EXPECT_EQ(answers[8], longer(-1, "of 1000 bytes is larger than the 999"));
    EXPECT_EQ(answers[9], json::array({"TypeError", "maxBodyBytes must be a whole number of bytes, not -1."}));
}

// A request takes no JSON body of more values or deeper nesting than it says, counted as the body
// streams: what a string holds counts nothing, a body of many reads is counted across them, a
// compressed one as it is decoded, and one that is no JSON all the same.
TEST(WindowTest, AFetchFailsWithAJsonBodyOfMoreValuesOrDeeperThanItTakes)
{
    FakeWebService server;
    // 8 values, 3 levels deep.
    server.answer("GET", "/document", FakeReply::json(R"({"a": [1, -2.5e+3, {"b": null}]})"));
    server.answer("GET", "/strings", FakeReply::json(R"(["[{\"}]", "\\", "{[\\\"]}"])"));
    // 40,001 values in 480 kB: more reads than one, ending anywhere in a string.
    std::string many = "[";
    for (int index = 0; index < 40000; ++index) {
        many += std::string(index == 0 ? "" : ",") + R"("a\"[{\\" )";
    }
    server.answer("GET", "/many", FakeReply::json(many + "]"));
    server.answer("GET", "/gzipped", FakeReply::gzipped("[[[[" + std::string(100000, ' ') + "]]]]"));
    server.answer("GET", "/notJson", FakeReply::text("<html>Bad Gateway</html>", "text/html", 502));
    LauncherWindow window;
    window.openTestPage();
    const std::filesystem::path file = window / "deep.json";
    testing::writeFile(file, "[[[]]]");
    const auto bounds = [](long values, long depth) { return json{{"maxJsonValues", values}, {"maxJsonDepth", depth}}; };
    const json answers = fetchOutcomes(
        window, json::array({json::array({server.url("/document"), bounds(8, 3)}),
                             json::array({server.url("/document"), bounds(7, 3)}),
                             json::array({server.url("/document"), bounds(8, 2)}),
                             json::array({server.url("/strings"), bounds(4, 1)}),
                             json::array({server.url("/many"), bounds(40001, 2)}),
                             json::array({server.url("/many"), bounds(40000, 2)}),
                             json::array({server.url("/gzipped"), bounds(4, 3)}),
                             json::array({server.url("/notJson"), bounds(4, 1)}),
                             json::array({server.url("/notJson"), bounds(3, 1)}),
                             json::array({"file://" + file.string(), json{{"maxJsonDepth", 2}}}),
                             json::array({"this://app/css/main.css", json{{"maxJsonValues", 1}}}),
                             json::array({server.url("/document"), json{{"maxJsonValues", -1}}})}));
    const auto more = [](int values) {
        return json::array(
            {"RangeError", "The response's JSON holds more than the " + std::to_string(values) + " values this request takes."});
    };
    const auto deeper = [](int levels) {
        return json::array(
            {"RangeError", "The response's JSON nests deeper than the " + std::to_string(levels) + " levels this request takes."});
    };
    EXPECT_EQ(answers[0][0], 200);
    EXPECT_EQ(answers[1], more(7));
    EXPECT_EQ(answers[2], deeper(2));
    EXPECT_EQ(answers[3][0], 200) << "brackets and quotes inside strings count nothing";
    EXPECT_EQ(answers[4][0], 200);
    EXPECT_EQ(answers[5], more(40000));
    EXPECT_EQ(answers[6], deeper(3));
    EXPECT_EQ(answers[7][0], 502) << "its words count: html, Bad, Gateway, html";
    EXPECT_EQ(answers[8], more(3));
    EXPECT_EQ(answers[9], deeper(2));
    EXPECT_EQ(answers[10], more(1));
    EXPECT_EQ(answers[11], json::array({"TypeError", "maxJsonValues must be a whole number of values, not -1."}));
}

// Redirects are followed as a browser follows them, each checked before the request goes on:
// never away from the web, never in a loop. A request with credentials "include" (the
// login's) reaches its own origin alone: it follows no redirect to another one, at any hop,
// nor one that would send its body again; without credentials a request follows both.
TEST(WindowTest, AFetchFollowsRedirectsToWebAddressesOnly)
{
    FakeWebService server;
    FakeWebService other;
    const auto redirect = [](int status, const std::string& location) {
        return FakeReply::text("moved", "text/plain", status).withHeader("Location", location);
    };
    for (FakeWebService* service : {&server, &other}) {
        service->answer("GET", "/there", FakeReply::text("arrived"));
        service->answer("POST", "/there", FakeReply::text("arrived"));
    }
    server.answer("GET", "/found", redirect(302, other.url("/there")));
    server.answer("POST", "/see-other", redirect(303, other.url("/there")));
    server.answer("POST", "/temporary", redirect(307, other.url("/there")));
    server.answer("GET", "/relative", redirect(301, "/found"));
    server.answer("GET", "/to-file", redirect(302, "file:///etc/hostname"));
    server.answer("GET", "/loop", redirect(302, "/loop"));
    server.answer("GET", "/no-location", FakeReply::text("choose", "text/plain", 300));
    server.answer("GET", "/found-here", redirect(302, "/there"));
    server.answer("POST", "/see-other-here", redirect(303, "/there"));
    server.answer("POST", "/temporary-here", redirect(307, "/there"));
    server.answer("POST", "/permanent-here", redirect(308, server.url("/there")));
    const json get = json::object();
    const json post = {{"method", "POST"}, {"headers", {{"Content-Type", "application/json"}}}, {"body", "{}"}};
    const auto withCredentials = [](json options) {
        options["credentials"] = "include";
        return options;
    };
    const auto refused = [](const std::string& from, const std::string& to, const std::string& why) {
        return json::array({"TypeError", "Refused the redirect from " + from + " to " + to + ": " + why});
    };
    const std::string otherOrigin = "a request with credentials goes to no other origin.";
    const std::string bodyAgain = "a request with credentials does not send its body again.";
    struct Row {
        const char* name;
        std::string address;
        json options;
        json outcome;
    };
    const json arrivedThere = json::array({200, "arrived", other.url("/there")});
    const json arrivedHere = json::array({200, "arrived", server.url("/there")});
    const std::vector<Row> rows = {
        {"302 to another host", server.url("/found"), get, arrivedThere},
        {"303 of a POST to another host", server.url("/see-other"), post, arrivedThere},
        {"307 of a POST to another host", server.url("/temporary"), post, arrivedThere},
        {"301 to a relative address, then 302", server.url("/relative"), get, arrivedThere},
        {"to a file", server.url("/to-file"), get,
         refused(server.url("/to-file"), "file:///etc/hostname", "it leads away from the web.")},
        {"a loop", server.url("/loop"), get, refused(server.url("/loop"), server.url("/loop"), "more than 20 redirects.")},
        {"no location", server.url("/no-location"), get, json::array({300, "choose", server.url("/no-location")})},
        {"credentials: 302 to another host", server.url("/found"), withCredentials(get),
         refused(server.url("/found"), other.url("/there"), otherOrigin)},
        {"credentials: 303 of a POST to another host", server.url("/see-other"), withCredentials(post),
         refused(server.url("/see-other"), other.url("/there"), otherOrigin)},
        {"credentials: 307 of a POST to another host", server.url("/temporary"), withCredentials(post),
         refused(server.url("/temporary"), other.url("/there"), otherOrigin)},
        {"credentials: 301 here, then 302 to another host", server.url("/relative"), withCredentials(get),
         refused(server.url("/found"), other.url("/there"), otherOrigin)},
        {"credentials: 302 here", server.url("/found-here"), withCredentials(get), arrivedHere},
        {"credentials: 303 of a POST here", server.url("/see-other-here"), withCredentials(post), arrivedHere},
        {"credentials: 307 of a POST here", server.url("/temporary-here"), withCredentials(post),
         refused(server.url("/temporary-here"), server.url("/there"), bodyAgain)},
        {"credentials: 308 of a POST here", server.url("/permanent-here"), withCredentials(post),
         refused(server.url("/permanent-here"), server.url("/there"), bodyAgain)},
    };
    json requests = json::array();
    for (const auto& row : rows) {
        requests.push_back(json::array({row.address, row.options}));
    }
    LauncherWindow window;
    window.openTestPage();
    const json answers = window.script(R"js(return (async () => {
        const outcomes = [];
        for (const [address, options] of arguments[0]) {
          outcomes.push(await fetch(address, options).then(
            async (response) => [response.status, await response.text(), response.url],
            (error) => [error.name, error.message]));
        }
        return outcomes;
      })();)js",
                                       json::array({requests}));
    ASSERT_EQ(answers.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(answers[index], rows[index].outcome) << rows[index].name;
    }
    EXPECT_EQ(server.requestsTo("/loop").size(), 21u);
    // 303 turns the POST into a GET without its body; 307 keeps both. Nothing with
    // credentials reached the other host.
    const auto there = other.requestsTo("/there");
    ASSERT_EQ(there.size(), 4u);
    EXPECT_EQ(there[1].method, "GET");
    EXPECT_EQ(there[1].body, "");
    EXPECT_EQ(there[1].header("Content-Type"), "");
    EXPECT_EQ(there[2].method, "POST");
    EXPECT_EQ(there[2].body, "{}");
    EXPECT_EQ(there[2].header("Content-Type"), "application/json");
    const auto here = server.requestsTo("/there");
    ASSERT_EQ(here.size(), 2u);
    EXPECT_EQ(here[1].method, "GET");
    EXPECT_EQ(here[1].body, "");
}

json bytesOf(const std::string& text)
{
    json bytes = json::array();
    for (const unsigned char byte : text) {
        bytes.push_back(byte);
    }
    return bytes;
}

// The size of a picture, its frames and the shortest time for which its decoder shows one of
// them are read from its header and chunks as its decoder reads them, whatever type the server
// names: the pages refuse a picture by them, or show a still of its first frame, before the web
// view decodes anything. An APNG's frames are those it holds, whatever it announces.
TEST(WindowTest, PictureHeadersGiveTheTypeAndTheSizeThatTheirDecoderReads)
{
    const testing::TemporaryFolder folder;
    const std::vector<std::string> gradient = {"-size", "300x200", "gradient:#1b4965-#e09f3e"};
    testing::drawPicture(folder / "plain.png", gradient);
    testing::drawPicture(folder / "progressive.jpg", {"-size", "300x200", "gradient:red-blue", "-interlace", "Plane"});
    testing::drawPicture(folder / "lossy.webp", gradient);
    testing::drawPicture(folder / "lossless.webp", {"-size", "300x200", "-define", "webp:lossless=true", "gradient:red-blue"});
    // The second frame lies past the logical screen of 40 x 30, which grows to hold it; the
    // frames give no time, which their decoder takes for 100 ms.
    testing::drawPicture(folder / "frames.gif", {"-size", "40x30", "xc:red", "(", "-size", "40x30", "xc:blue",
                                                 "-page", "+30+20", ")"});
    const std::string pngClaim = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\xc3\x50\0\0\xc3\x50", 24);
    const std::string extendedWebp = std::string("RIFF\x16\0\0\0WEBPVP8X\x0a\0\0\0\x10\0\0\0\x87\x13\0\x9f\x0f\0", 30);
    const std::string jpegWithoutFrame = std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xff\xd9", 22);
    struct Row {
        std::string name;
        std::string bytes;
        json header;
    };
    const auto header = [](const std::string& type, int width, int height, int frames = 1,
                           const json& shortestFrameTime = nullptr) {
        return json{{"type", type},
                    {"width", width},
                    {"height", height},
                    {"frames", frames},
                    {"shortestFrameTime", shortestFrameTime}};
    };
    const testing::Animation small{64, 48, 5};
    const std::string apng = testing::animatedPng(small, 1000);
    const std::vector<Row> rows = {
        {"PNG", testing::readFile(folder / "plain.png"), header("image/png", 300, 200)},
        {"progressive JPEG", testing::readFile(folder / "progressive.jpg"), header("image/jpeg", 300, 200)},
        {"lossy WebP", testing::readFile(folder / "lossy.webp"), header("image/webp", 300, 200)},
        {"lossless WebP", testing::readFile(folder / "lossless.webp"), header("image/webp", 300, 200)},
        {"GIF with a frame past its screen", testing::readFile(folder / "frames.gif"),
         header("image/gif", 70, 50, 2, 100)},
        // Neither holds a whole frame.
        {"a PNG that claims 50000 x 50000 and ends there", pngClaim, header("image/png", 50000, 50000, 0)},
        {"an extended WebP canvas", extendedWebp, header("image/webp", 5000, 4000, 0)},
        {"an animated GIF", testing::animatedGif(small), header("image/gif", 64, 48, 5, 20)},
        {"an animated WebP", testing::animatedWebp(small), header("image/webp", 64, 48, 5, 20)},
        {"an APNG that holds more frames than it announces", testing::animatedPng(small, 2),
         header("image/png", 64, 48, 5, 20)},
        {"an APNG that announces more frames than it holds", apng, header("image/png", 64, 48, 5, 20)},
        {"an APNG cut after its announcement", apng.substr(0, apng.find("fcTL")), header("image/png", 64, 48, 0)},
        {"a JPEG that ends before its frame", jpegWithoutFrame, nullptr},
        {"the PNG cut inside its header", pngClaim.substr(0, 20), nullptr},
        {"SVG", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="9000"/>)", nullptr},
        {"nothing", "", nullptr},
    };
    LauncherWindow window;
    window.openTestPage();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const json answer = window.script(withModules(R"js(
            const picture = utilities.readPicture(new Uint8Array(arguments[0]));
            return picture && {type: picture.type, width: picture.width, height: picture.height,
                               frames: picture.frames, shortestFrameTime: picture.shortestFrameTime};)js"),
                                          json::array({bytesOf(row.bytes)}));
        EXPECT_EQ(answer, row.header);
    }
}

// An animation's still is drawn from the animation cut to its first frame, in its own format:
// the cut holds one frame at the canvas's size, and the still is a PNG of the first frame's
// colour in its place on the canvas, made smaller where it would hold more pixels than a still
// may.
TEST(WindowTest, AnAnimationsStillIsItsFirstFrameAloneWithinTheStillsBound)
{
    const testing::Animation small{64, 48, 6};
    const testing::Animation large{2048, 1024, 3};
    const json firstColour = {0x1b, 0x49, 0x65, 255};
    struct Row {
        std::string type;
        std::string bytes;
        testing::Animation animation;
        json stillSize;
        // The still's pixel at its origin.
        json origin;
    };
    const std::vector<Row> rows = {
        {"image/gif", testing::animatedGif(small), small, {64, 48}, firstColour},
        {"image/png", testing::animatedPng(small, small.frames), small, {64, 48}, firstColour},
        {"image/webp", testing::animatedWebp(small), small, {64, 48}, firstColour},
        // A first frame over the canvas's lower right quarter alone.
        {"image/webp", testing::animatedWebpWithFirstFrameAt(small, 32, 24), small, {64, 48}, {0, 0, 0, 0}},
        // A quarter of the pixel bound: 1448 x 724 is the largest still of this shape.
        {"image/webp", testing::animatedWebp(large), large, {1448, 724}, firstColour},
    };
    LauncherWindow window;
    window.openTestPage();
    for (const auto& [type, bytes, animation, stillSize, origin] : rows) {
        SCOPED_TRACE(type + " of " + std::to_string(animation.width) + " x " + std::to_string(animation.height));
        const json made = window.script(withModules(R"js(
            const frame = utilities.readPicture(new Uint8Array(arguments[0])).firstFrame();
            const still = await utilities.drawnStill(frame, arguments[1], "the animation");
            const image = new Image();
            image.src = URL.createObjectURL(still);
            await image.decode();
            URL.revokeObjectURL(image.src);
            const canvas = document.createElement("canvas");
            canvas.width = image.naturalWidth;
            canvas.height = image.naturalHeight;
            const context = canvas.getContext("2d");
            context.drawImage(image, 0, 0);
            const cut = utilities.readPicture(frame);
            return {frame: {type: cut.type, width: cut.width, height: cut.height, frames: cut.frames},
                    still: [still.type, canvas.width, canvas.height],
                    origin: [...context.getImageData(0, 0, 1, 1).data],
                    corner: [...context.getImageData(canvas.width - 1, canvas.height - 1, 1, 1).data]};)js"),
                                        json::array({bytesOf(bytes), type}));
        const json firstFrame = {
            {"frame", {{"type", type}, {"width", animation.width}, {"height", animation.height}, {"frames", 1}}},
            {"still", {"image/png", stillSize[0], stillSize[1]}},
            {"origin", origin},
            {"corner", firstColour}};
        EXPECT_EQ(made, firstFrame);
    }
}

// `bytes` with `replacement` in place of the `length` bytes at `at`.
std::string edited(std::string bytes, std::size_t at, std::size_t length, const std::string& replacement)
{
    bytes.replace(at, length, replacement);
    return bytes;
}

// The RIFF file `bytes` with the size `size` in its header.
std::string riffSized(std::string bytes, std::uint32_t size)
{
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    }
    return bytes;
}

// `arguments` for one of libwebp's encoders (`cwebp`, `img2webp`), which writes `file`.
void encodeWebp(const char* encoder, std::vector<std::string> arguments, const std::filesystem::path& file)
{
    arguments.insert(arguments.end(), {"-o", file.string()});
    const testing::ProgramResult encoded = testing::runProgram(encoder, arguments, file.parent_path());
    if (encoded.exitCode != 0) {
        throw std::runtime_error("cannot encode " + file.string() + ": " + encoded.standardError);
    }
}

// An APP1 segment of an Exif block whose first directory holds the one entry `entry` (12
// bytes, big-endian).
std::string exifSegment(const std::string& entry)
{
    return testing::jpegSegment(0xe1, std::string("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01", 16) + entry +
                                          std::string(4, '\0'));
}

// What the web view is handed of a picture is only what its reader accounted for: a block that
// the reader would step over by other lengths than the decoder reads (and so hide frames from
// it), a block of an odd size or out of the order that the decoder needs, a frame that holds
// more than its image, bytes that end early, more scans or frames than the decoder may take,
// lossless prefix codes whose tables would cost the decoder more than they may: each ends as a
// still of the first frame read whole, or as no picture, never as the file handed on. A
// well-formed picture is handed on as it is, and nothing after its end; one that lacks only its
// end gets it, without what its decoder skips, and with the segments that the decoder takes. An
// animation announces the frames that it holds, and none of them is shown for less than its
// shortest frame time: 40 ms, and 1 ms longer for every 20 frames and for every 10,000 prefix-code
// table entries of its costliest lossless bitstream (a GIF's in hundredths of a second).
TEST(WindowTest, APictureIsHandedOnOnlyAsItsReaderAccountedForIt)
{
    const testing::Animation hiding{1024, 1024, 8};
    const testing::Animation small{64, 48, 3};
    const std::string gif = testing::animatedGif(small);
    const std::string gifAsShown = testing::animatedGif({64, 48, 3, 50});
    const std::string apng = testing::animatedPng(hiding, hiding.frames);
    const std::string webp = testing::animatedWebp(hiding);
    const std::string smallWebp = testing::animatedWebp(small);
    const std::size_t secondControl = apng.find("fcTL", apng.find("fcTL") + 4) - 4;
    const std::string unknownChunk = std::string("XTRA\x02\0\0\0\0\0", 10);
    const testing::TemporaryFolder folder;
    testing::drawPicture(folder / "photograph.jpg", {"-size", "300x200", "plasma:", "-interlace", "Plane"});
    const std::string photograph = testing::readFile(folder / "photograph.jpg");
    // One byte into the entropy-coded data of its last scan, after the scan's header.
    const std::size_t lastScan = photograph.rfind("\xff\xda");
    const std::size_t lastScanData = lastScan + 2 + (static_cast<unsigned char>(photograph[lastScan + 2]) << 8) +
                                     static_cast<unsigned char>(photograph[lastScan + 3]);
    const std::string cutInItsLastScan = photograph.substr(0, lastScanData + 1);
    const std::string orientation = std::string("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12);
    const std::string madeBy = std::string("\x01\x0f\0\x02\0\0\0\x04Zel\0", 12);
    const auto adobe = [](char transform) {
        return testing::jpegSegment(0xee, std::string("Adobe\0\x64\0\0\0\0", 11) + transform);
    };
    const std::string oneFrame = testing::animatedPng({64, 48, 1}, 1);
    testing::drawPicture(folder / "photograph.png", {"-size", "300x200", "plasma:"});
    testing::drawPicture(folder / "bands.png", {"-size", "300x200", "gradient:red-blue", "-colors", "12"});
    testing::drawPicture(folder / "fading.png",
                         {"-size", "300x200", "gradient:#1b4965-#e09f3e", "(", "+clone", "-fx", "i/w", ")",
                          "-alpha", "off", "-compose", "copy-opacity", "-composite"});
    encodeWebp(testing::cwebpProgram, {"-lossless", "photograph.png"}, folder / "lossless.webp");
    encodeWebp(testing::img2webpProgram, {"-lossless", "photograph.png", "bands.png", "fading.png"},
               folder / "lossless-frames.webp");
    encodeWebp(testing::cwebpProgram, {"-q", "80", "-alpha_method", "1", "fading.png"}, folder / "lossy-alpha.webp");
    const std::string lossless = testing::readFile(folder / "lossless.webp");
    const std::string losslessFrames = testing::readFile(folder / "lossless-frames.webp");
    const std::string lossyWithAlpha = testing::readFile(folder / "lossy-alpha.webp");
    const std::string withinTheBound = testing::losslessWebpOfManyGroups(256, 256, 3503);
    const std::string withoutAlphaFlag =
        edited(lossyWithAlpha, 20, 1, std::string(1, static_cast<char>(lossyWithAlpha[20] & ~0x10)));
    struct Row {
        std::string name;
        std::string bytes;
        // "still" or "refused", with the start of the reason; "whole" with the bytes handed on.
        std::string shown;
        std::string reasonOrBytes;
    };
    const std::vector<Row> rows = {
        {"a GIF whose loop extension's data is written as one byte",
         testing::gifWithHiddenFrames(hiding, testing::GifHiding::loopDataOfOneByte), "still",
         "holds a loop extension whose data is not of 3 bytes"},
        {"a GIF whose graphic control extension is written as no bytes",
         testing::gifWithHiddenFrames(hiding, testing::GifHiding::controlDataOfNoBytes), "still",
         "holds a graphic control extension not of 4 bytes"},
        {"a GIF of more frames than an animation may have", testing::animatedGif({4, 4, 2000}), "still",
         "holds 2000 frames, more than the 1024 an animation may have"},
        {"a GIF followed by a frame after its trailer", gif + gif.substr(gif.find("\x21\xf9")), "whole", gifAsShown},
        {"a GIF that ends before its trailer", gif.substr(0, gif.size() - 1), "whole", gifAsShown},
        {"a GIF of two frames of 20 ms", testing::animatedGif({64, 64, 2}), "whole",
         testing::animatedGif({64, 64, 2, 50})},
        {"a WebP of two frames of 20 ms", testing::animatedWebp({64, 64, 2}), "whole",
         testing::animatedWebp({64, 64, 2, 41})},
        {"an APNG of two frames of 20 ms that announces 1024", testing::animatedPng({64, 64, 2}, 1024), "whole",
         testing::animatedPng({64, 64, 2, 41}, 2)},
        {"an APNG that holds more frames than it announces", testing::animatedPng({64, 64, 3, 100}, 2), "whole",
         testing::animatedPng({64, 64, 3, 100}, 3)},
        {"a lossless WebP of 1024 black frames of 50 ms", testing::animatedWebp({64, 64, 1024, 50, true}), "whole",
         testing::animatedWebp({64, 64, 1024, 92, true})},
        {"a lossless WebP of 1024 black frames of 100 ms", testing::animatedWebp({64, 64, 1024, 100, true}), "whole",
         testing::animatedWebp({64, 64, 1024, 100, true})},
        {"an animated WebP whose frames after the first name 3500 groups",
         testing::animatedWebpOfManyGroups({256, 256, 3}, 3500), "whole",
         testing::animatedWebpOfManyGroups({256, 256, 3, 1075}, 3500)},
        {"an APNG that announces one frame and holds its frames after its image",
         testing::apngWithFramesAfterItsImage(hiding), "still", "holds 8 frames of 1024 × 1024 pixels"},
        {"an APNG whose second frame control is not of 26 bytes",
         edited(apng, secondControl, 4, std::string("\0\0\0\x1b", 4)), "still", "holds a chunk fcTL of 27 bytes"},
        {"an APNG that ends inside its frames", apng.substr(0, apng.find("fdAT", apng.size() / 2) + 10), "still",
         "holds a chunk that runs past its end"},
        {"an APNG that ends inside its image", apng.substr(0, apng.find("IDAT") + 8), "refused",
         "holds a chunk that runs past its end, before the end of its first frame"},
        {"an APNG whose frame data comes before its image data",
         testing::apngWithMisplacedFrameData({64, 64, 1}, testing::MisplacedFrameData::beforeItsImage), "refused",
         "holds frame data (fdAT) before its image data, before the end of its first frame"},
        {"an APNG whose frame data follows its image data without a frame control of its own",
         testing::apngWithMisplacedFrameData({64, 64, 1}, testing::MisplacedFrameData::afterItsImageWithoutControl),
         "still", "holds frame data (fdAT) that follows no frame control of its own frame"},
        {"an APNG whose frame data is numbered out of turn",
         edited(apng, apng.find("fdAT") + 4, 4, std::string("\0\0\0\x03", 4)), "still",
         "holds a chunk fdAT numbered 3 where its decoder takes 2"},
        {"a PNG that ends after its image data", oneFrame.substr(0, oneFrame.size() - 12), "whole", oneFrame},
        {"a WebP whose frames follow an unknown chunk",
         riffSized(edited(webp, webp.find("ANMF"), 0, unknownChunk), static_cast<std::uint32_t>(webp.size() + 2)),
         "still", "holds 8 frames of 1024 × 1024 pixels"},
        {"a WebP whose first frame holds the others", testing::webpWithFramesInsideItsFirst(hiding), "still",
         "holds a frame chunk with more than its image"},
        {"a WebP that ends before the end its RIFF header gives",
         riffSized(smallWebp, static_cast<std::uint32_t>(smallWebp.size() + 92)), "still",
         "ends before the end that its RIFF header gives"},
        {"a lossless WebP", lossless, "whole", lossless},
        {"an animation of lossless frames", losslessFrames, "whole", losslessFrames},
        {"a lossy WebP with lossless alpha", lossyWithAlpha, "whole", lossyWithAlpha},
        {"a lossy WebP with alpha whose header has no alpha flag", withoutAlphaFlag, "whole", withoutAlphaFlag},
        {"a lossless WebP of 3503 groups of prefix codes", withinTheBound, "whole", withinTheBound},
        {"a lossless WebP of 3504 groups of prefix codes", testing::losslessWebpOfManyGroups(256, 256, 3504),
         "refused",
         "holds a lossless image whose prefix codes take 10350816 table entries, more than the 10348000 it may take"},
        {"a lossy WebP whose lossless alpha names 3600 groups",
         testing::webpWithLosslessAlpha(lossyWithAlpha, testing::losslessStreamOfManyGroups(300, 200, 3600)),
         "refused", "holds a lossless image whose prefix codes take 10634400 table entries"},
        {"an animated WebP whose frames after the first name 4000 groups",
         testing::animatedWebpOfManyGroups({256, 256, 3}, 4000), "still",
         "holds a lossless image whose prefix codes take 11816000 table entries"},
        {"a progressive JPEG of 101 scans", testing::progressiveJpeg(256, 256, 101), "refused",
         "is a JPEG of 101 scans, more than the 100 it may have"},
        {"a progressive JPEG of a photograph's scans", photograph, "whole", photograph},
        {"a JPEG without its end of image", photograph.substr(0, photograph.size() - 2), "whole", photograph},
        {"a JPEG that ends inside its last scan", cutInItsLastScan, "whole", cutInItsLastScan + "\xff\xd9"},
        {"a JPEG with a byte between its segments", edited(photograph, photograph.find("\xff\xda"), 0, "\x01"),
         "whole", photograph},
        {"a JPEG with a byte and a stuffed 0xFF before its frame",
         edited(photograph, photograph.find("\xff\xc2"), 0, std::string("\x17\xff\0", 3)), "whole", photograph},
        {"a JPEG whose second Exif segment gives the orientation, of two Adobe segments",
         edited(photograph, 2, 0, exifSegment(madeBy) + exifSegment(orientation) + adobe(1) + adobe(2)), "whole",
         edited(photograph, 2, 0, exifSegment(orientation) + adobe(2))},
    };
    LauncherWindow window;
    window.openTestPage();
    for (const auto& [name, bytes, shown, reasonOrBytes] : rows) {
        SCOPED_TRACE(name);
        const json answer = window.script(withModules(R"js(
            try {
              const shown = utilities.pictureToShow(new Uint8Array(arguments[0]), "the picture");
              if (shown.still === null) return ["whole", [...shown.written]];
              return ["still", shown.still, utilities.readPicture(shown.frame).frames];
            } catch (error) {
              return ["refused", error.message];
            })js"),
                                          json::array({bytesOf(bytes)}));
        EXPECT_EQ(answer[0], shown) << answer.dump().substr(0, 300);
        if (answer[0] != shown) {
            continue;
        }
        if (shown == "whole") {
            EXPECT_EQ(answer[1], bytesOf(reasonOrBytes));
        } else if (shown == "still") {
            EXPECT_EQ(answer[1].get<std::string>().rfind(reasonOrBytes, 0), 0u) << answer[1];
            EXPECT_EQ(answer[2], 1) << "the still's cut holds its first frame alone";
        } else {
            EXPECT_EQ(answer[1].get<std::string>().rfind("the picture " + reasonOrBytes, 0), 0u) << answer[1];
        }
    }
}

// https requests trust the certificate authorities of the file that SSL_CERT_FILE names (a
// relative name read in the launcher's folder) and no other, and the system's store without
// the variable, which knows no test authority. A file that gives no authority fails every
// https request with the file's name, before anything is sent; plain http goes on.
TEST(WindowTest, FetchTrustsOnlyTheCertificateAuthoritiesThatSslCertFileNames)
{
    const testing::LoopbackCertificates& certificates = testing::LoopbackCertificates::shared();
    const testing::LoopbackCertificates otherAuthority;
    FakeWebService trusted(certificates);
    FakeWebService untrusted(otherAuthority);
    FakeWebService plain;
    for (FakeWebService* service : {&trusted, &untrusted, &plain}) {
        service->answer("GET", "/document", FakeReply::text("served"));
    }
    const testing::TemporaryFolder files;
    testing::writeFile(files / "none.pem", "no certificate here\n");
    const std::string missing = (files / "missing.pem").string();
    const std::string unreadable = "Unable to trust the certificate authorities of SSL_CERT_FILE ";
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        // What the trusted service's request ends with: served, or a failure that starts so.
        std::string trustedFailure;
    };
    const std::vector<Case> cases = {
        {"the test authority", {{"SSL_CERT_FILE", "authority.pem"}}, ""},
        {"no variable: the system's store", {}, "Unable to fetch: "},
        {"a missing file", {{"SSL_CERT_FILE", missing}}, unreadable + missing + ": Failed to open file"},
        {"a file without certificates", {{"SSL_CERT_FILE", (files / "none.pem").string()}},
         unreadable + (files / "none.pem").string() + ": it holds no certificate"},
    };
    for (const auto& [name, environment, trustedFailure] : cases) {
        SCOPED_TRACE(name);
        const testing::TemporaryFolder run;
        std::filesystem::copy_file(certificates.authorityFile(), run / "authority.pem");
        LauncherWindow window(run.path(), environment);
        window.openTestPage();
        const json answers =
            fetchOutcomes(window, json::array({json::array({trusted.url("/document"), json::object()}),
                                               json::array({untrusted.url("/document"), json::object()}),
                                               json::array({plain.url("/document"), json::object()})}));
        const auto failedWith = [](const json& answer, const std::string& start) {
            return answer[0] == "TypeError" && answer[1].get<std::string>().starts_with(start);
        };
        if (trustedFailure.empty()) {
            EXPECT_EQ(answers[0], json::array({200, 6}));
        } else {
            EXPECT_TRUE(failedWith(answers[0], trustedFailure)) << answers[0];
        }
        EXPECT_TRUE(failedWith(answers[1], trustedFailure.empty() ? "Unable to fetch: " : trustedFailure))
            << answers[1];
        EXPECT_EQ(answers[2], json::array({200, 6}));
    }
    EXPECT_EQ(trusted.requests().size(), 1u) << "only the trusted authority's service was asked";
    EXPECT_TRUE(untrusted.requests().empty());
}

// What was asked over https goes on over https only: a redirect to plain http fails the request
// before anything is sent there, one to another https address is followed.
TEST(WindowTest, AFetchOverHttpsIsNeverRedirectedToPlainHttp)
{
    const testing::LoopbackCertificates& certificates = testing::LoopbackCertificates::shared();
    FakeWebService secure(certificates);
    FakeWebService plain;
    plain.answer("GET", "/document", FakeReply::text("in the clear"));
    secure.answer("GET", "/document", FakeReply::text("protected"));
    const std::string downgrade = plain.url("/document");
    secure.answer("GET", "/to-plain", FakeReply::text("", "text/plain", 302).withHeader("Location", downgrade));
    secure.answer("GET", "/to-secure", FakeReply::text("", "text/plain", 307).withHeader("Location", "/document"));
    secure.answer("GET", "/via-secure",
                  FakeReply::text("", "text/plain", 301).withHeader("Location", secure.url("/to-plain")));
    LauncherWindow window({{"SSL_CERT_FILE", certificates.authorityFile().string()}});
    window.openTestPage();
    const json answers = fetchOutcomes(window, json::array({json::array({secure.url("/to-plain"), json::object()}),
                                                            json::array({secure.url("/to-secure"), json::object()}),
                                                            json::array({secure.url("/via-secure"), json::object()})}));
    const std::string refusal = "Refused the redirect from " + secure.url("/to-plain") + " to the plain http address " +
                                downgrade + ": a request made over https does not go on over plain http.";
    EXPECT_EQ(answers[0], json::array({"TypeError", refusal}));
    EXPECT_EQ(answers[1], json::array({200, 9}));
    EXPECT_EQ(answers[2], json::array({"TypeError", refusal}));
    EXPECT_TRUE(plain.requests().empty());
}

TEST(WindowTest, TheEngineAnswersOnlyTheRuntimeOfTheTopFrameOfAnInterfacePage)
{
    LauncherWindow window;
    window.openTestPage();
    const std::filesystem::path opened = window / "opened.txt";
    const json answers = window.script(R"js(return (async () => {
        const sys = await import("@sys");
        const file = await sys.fs.open(arguments[0], "w+");
        const frame = document.createElement("iframe");
        document.body.append(frame);
        const inFrame = frame.contentWindow;
        const call = (target, request) => {
          const answer = target.prompt("zelvane-engine" + JSON.stringify(request));
          return typeof answer === "string" ? JSON.parse(answer) : answer;
        };
        const fromFrame = [
          call(inFrame, {op: "describe"}),
          call(inFrame, {op: "call", object: "LauncherManager", method: "log", args: [{t: "s", v: "from the frame"}]}),
          call(inFrame, {op: "window", action: "close"}),
        ];
        const writes = [];
        for (let id = 1; id <= 20; ++id) {
          writes.push(await inFrame.fetch("/@sys/write/" + id, {method: "POST", body: "from the frame"})
                                   .then((response) => response.status, (error) => error.name));
        }
        await file.write("from the page");
        await file.close();
        return {fromFrame, writes: [...new Set(writes)], describeAgain: call(window, {op: "describe"}),
                topFrame: Window.this.MainFrame.getLauncherVersion()};
      })();)js",
                                       json::array({opened.string()}));
    const json refused = {{"error", "The engine answers only the runtime of an interface page, in its top frame."}};
    EXPECT_EQ(answers["fromFrame"], json::array({refused, refused, refused}));
    EXPECT_EQ(answers["writes"], json::array({"TypeError"}));
    EXPECT_EQ(answers["describeAgain"], refused) << "a page's table is handed out once, to its runtime";
    EXPECT_EQ(answers["topFrame"], "22.2.3");
    EXPECT_EQ(testing::readFile(opened), "from the page");

    // A page that is not the archive's gets no native objects.
    window.driver().navigate("about:blank");
    EXPECT_TRUE(window.pageAnswers("return location.href === 'about:blank' && document.readyState === 'complete'"));
    EXPECT_EQ(window.script("return [typeof LauncherManager, typeof Window.this]"),
              json::array({"undefined", "undefined"}));
}

TEST(WindowTest, PagesGetErrorsTheyCanHandleAndTheLauncherKeepsRunning)
{
    LauncherWindow window;
    window.openTestPage();
    const json answers = window.script(R"js(
        const caught = (action) => { try { return ["returned", action()]; } catch (error) { return [error.name, error.message]; } };
        setTimeout(() => { throw new Error("page script gone wrong"); }, 0);
        return {
          eval: caught(() => eval("1 + 1")),
          functionText: caught(() => new Function("return 1")()),
          nativeError: caught(() => LauncherManager.updateLauncherConfig("{ not json")),
          tooFew: caught(() => NativeLoginPage.isValidEmail()),
          wrongType: caught(() => NativeLoginPage.isValidEmail(42)),
          valid: caught(() => NativeLoginPage.isValidEmail("ada@example.com")),
          loneSurrogate: caught(() => LauncherManager.log("a lone \ud800 surrogate")),
          noMethod: caught(() => Window.this.MainFrame.noSuchMethod()),
          globals: ["LauncherManager", "SciterMockTestManager", "NativeLoginPage", "NativeSelfUpdaterPage",
                    "NativeGamePage"].map((name) => typeof globalThis[name]),
        };)js");
    EXPECT_EQ(answers["eval"][0], "EvalError");
    EXPECT_EQ(answers["functionText"][0], "EvalError");
    EXPECT_EQ(answers["nativeError"][0], "Error");
    EXPECT_NE(answers["nativeError"][1].get<std::string>().find("parse error"), std::string::npos);
    EXPECT_EQ(answers["tooFew"], json::array({"returned", false}));
    EXPECT_EQ(answers["wrongType"], json::array({"returned", false}));
    EXPECT_EQ(answers["valid"], json::array({"returned", true}));
    // A page's text may hold a lone surrogate (a service's text may bring one): it reaches the
    // native side as U+FFFD, as every conversion of the engine writes one.
    EXPECT_EQ(answers["loneSurrogate"], json::array({"returned", nullptr}));
    EXPECT_TRUE(window.logContains("a lone \xEF\xBF\xBD surrogate"));
    EXPECT_EQ(answers["noMethod"][0], "TypeError");
    EXPECT_EQ(answers["globals"], json::parse(R"(["object","object","object","object","object"])"));
    EXPECT_TRUE(window.logContains("Page script: Uncaught Error: page script gone wrong"));
    EXPECT_EQ(window.script("return Window.this.MainFrame.getLauncherVersion()"), "22.2.3") << "still running";
}

// A long text goes to the program after the call's JSON, as it is: it arrives whole and in its
// place among the arguments, whatever it holds; one with a lone surrogate or U+0000 goes inside
// the JSON, as a short one does.
TEST(WindowTest, ANativeCallTakesLongTextsWhole)
{
    LauncherWindow window;
    window.openTestPage();
    const json answers = window.script(R"js(
        const long = (part) => part.repeat(Math.ceil(70000 / part.length));
        const reply = JSON.stringify({success: true, padding: long("x")});
        const texts = {mixed: long("a\u00e9\u20ac\ud83d\ude00\u0001\"\\"), loneSurrogate: long("a\ud800"),
                       withNul: long("a\0"), short: "\u00e9\ud83d\ude00\u0001"};
        return Object.fromEntries(Object.entries(texts).map(([name, text]) => {
          LauncherManager.setAccountSessionLoginReplyJSON(reply, text);
          return [name, LauncherManager.getSessionToken() === text.toWellFormed()];
        }));)js");
    EXPECT_EQ(answers, json({{"mixed", true}, {"loneSurrogate", true}, {"withNul", true}, {"short", true}}));
}

TEST(WindowTest, PagesWriteFilesOpenWebAddressesAndChooseFolders)
{
    const testing::TemporaryFolder tools;
    std::filesystem::copy_file(testing::fakeProgram, tools / "xdg-open");
    LauncherWindow window(testing::withStartUpId(
        {{"PATH", tools.path().string() + ":" + std::getenv("PATH")}, {"ZELVANE_FOLDER_CHOOSER_ANSWER", "/chosen/folder"}}));
    const auto launcherEnvironment = testing::startEnvironmentWithoutStartUpIdOf(window.program().processId());
    window.openTestPage();
    const json answers = window.script(R"js(return (async () => {
        const sys = await import("@sys");
        const env = await import("@env");
        const file = await sys.fs.open(arguments[0], "w+", 0o640);
        const written = await file.write(new Uint8Array([0, 1, 2, 255]).buffer);
        const more = await file.write("é");
        await file.close();
        const missing = await sys.fs.open("/no/such/folder/file", "w+").then(() => "opened", (e) => e.message);
        env.launch("https://www.example.test/patch-notes");
        let refused;
        try { env.launch("file:///etc/passwd"); } catch (error) { refused = error.message; }
        return {written, more, missing, refused, folder: Window.this.selectFolder({caption: "Install"})};
      })();)js",
                                       json::array({(window / "saved.bin").string()}));
    EXPECT_EQ(answers["written"], 4);
    EXPECT_EQ(answers["more"], 2);
    EXPECT_EQ(testing::readFile(window / "saved.bin"), std::string("\0\1\2\xff\xc3\xa9", 6));
    EXPECT_EQ(std::filesystem::status(window / "saved.bin").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    EXPECT_NE(answers["missing"].get<std::string>().find("No such file or directory"), std::string::npos);
    EXPECT_NE(answers["refused"].get<std::string>().find("Only web addresses are opened"), std::string::npos);
    EXPECT_EQ(answers["folder"], "/chosen/folder");
    // The address is opened once, by a handler with the environment that the launcher
    // started with (none of the variables that it set for its own start), but the desktop's
    // start-up ID, and with none of the launcher's descriptors (3 is the handler's own listing
    // of its descriptors).
    const auto opened = testing::waitForLines(tools.path().string() + "/xdg-open.calls", 1);
    ASSERT_EQ(opened.size(), 1u);
    const json handler = json::parse(opened[0]);
    EXPECT_EQ(handler["argv"], json::array({"https://www.example.test/patch-notes"}));
    EXPECT_EQ(handler["environment"], launcherEnvironment);
    EXPECT_EQ(handler["descriptors"], json::array({0, 1, 2, 3}));
}

// How long the engine lets a page answer nothing before it ends the page's web process.
constexpr auto pageSilenceLimit = std::chrono::seconds(5);

// A page whose script never returns is ended once it has answered nothing for the engine's limit,
// and comes back, so that its close button answers again and ends the launcher.
TEST(WindowTest, APageThatStopsAnsweringIsEndedAndComesBackAndItsCloseButtonThenEndsTheLauncher)
{
    LauncherWindow window;
    window.waitForLoginPage();
    const auto spun = std::chrono::steady_clock::now();
    window.script("setTimeout(() => { for (;;) {} }, 300); return true;");
    ASSERT_TRUE(window.pageAnswersAfterItsLoss(
        "return document.querySelector('.Button_Close') !== null && Window.this.recovered", std::chrono::seconds(30)));
    const std::chrono::duration<double> back = std::chrono::steady_clock::now() - spun;
    std::cout << "the page came back " << back.count() << " s after its script began to spin" << std::endl;
    EXPECT_TRUE(window.logContains("UI engine: The page's web process was ended: its page answered nothing for 5 s; "
                                   "the page is loaded again, as recovered."));

    const auto [exitCode, seconds] = window.closeWithItsButton();
    EXPECT_EQ(exitCode, 0);
    std::cout << "the close button ended the launcher after " << seconds << " s" << std::endl;
    window.expectEndedWhole({"Sending Shutdown Request to Managers"});
}

// A box of the program holds the page that called it for as long as it is open: that is no
// silence of the page's, however long it lasts.
TEST(WindowTest, APageHeldByABoxOfTheProgramIsNeverTakenForSilent)
{
    using namespace std::chrono_literals;
    const testing::XvfbDisplay display;
    LauncherWindow window({{"ZELVANE_MESSAGE_BOX_LOG", ""}}, display.display());
    window.waitForLoginPage();
    testing::ProcessWindowWatch watch(display.display());
    window.script("setTimeout(() => NativeGamePage.showFatalErrorMessageBox('Error: test'), 0); return true;");
    ASSERT_TRUE(watch.waitForMapping(window.program().processId(), 20s)) << "no box was shown";
    std::this_thread::sleep_for(pageSilenceLimit + 3s);
    window.sendSignal(SIGTERM);
    EXPECT_EQ(window.program().waitForExit(10s), 0);
    window.expectEndedWhole({"Sending Shutdown Request to Managers"});
    for (const auto& record : testing::readJsonLines(window / "log" / "log.txt")) {
        EXPECT_EQ(record.value("message", "").find("web process"), std::string::npos) << record.value("message", "");
    }
}

// A page that takes ever more memory is ended once its web process stays past the bound, and
// comes back.
TEST(WindowTest, APageWhoseWebProcessHoldsMoreThanItsBoundIsEndedAndComesBack)
{
    LauncherWindow window;
    window.waitForLoginPage();
    std::atomic<bool> watching = true;
    std::atomic<std::uint64_t> most = 0;
    std::thread sampler([&] {
        while (watching) {
            if (const pid_t process = window.webProcess()) {
                most = std::max<std::uint64_t>(most, testing::residentBytes({process}));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto started = std::chrono::steady_clock::now();
    window.script("window.held = []; setInterval(() => window.held.push(new Uint8Array(64 << 20).fill(1)), 200);"
                  "return true;");
    const bool back = window.pageAnswersAfterItsLoss(
        "return document.querySelector('.Button_Close') !== null && Window.this.recovered", std::chrono::seconds(60));
    const std::chrono::duration<double> ended = std::chrono::steady_clock::now() - started;
    watching = false;
    sampler.join();
    ASSERT_TRUE(back);
    std::cout << "the web process held at most " << most / (1024 * 1024) << " MiB; the page came back after "
              << ended.count() << " s" << std::endl;
    EXPECT_TRUE(window.logContains("UI engine: The page's web process was ended: it held more than the "));
}

// The launcher ends whole on an ending signal when its page's web process is gone, or wedged,
// and the next start opens its window.
TEST(WindowTest, AnEndingSignalEndsTheLauncherWholeWhenItsPageHasNoWebProcessThatAnswers)
{
    const std::pair<std::string, int> cases[] = {{"ended", SIGKILL}, {"wedged", SIGSTOP}};
    for (const auto& [how, signal] : cases) {
        SCOPED_TRACE(how);
        LauncherWindow window;
        window.waitForLoginPage();
        const pid_t webProcess = window.webProcess();
        ::kill(webProcess, signal);
        const auto signalled = std::chrono::steady_clock::now();
        window.sendSignal(SIGTERM);
        EXPECT_EQ(window.program().waitForExit(std::chrono::seconds(10)), 0);
        const std::chrono::duration<double> ending = std::chrono::steady_clock::now() - signalled;
        std::cout << "with its web process " << how << ", SIGTERM ended the launcher after " << ending.count() << " s"
                  << std::endl;
        window.expectEndedWhole({"Sending Shutdown Request to Managers"});
        LauncherWindow second(window.path(), {});
        second.waitForLoginPage();
    }
}

}
}
