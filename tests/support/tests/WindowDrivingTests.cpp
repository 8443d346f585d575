/*
 * Drives MiniBrowser through WebDriver against a test page served on loopback. The tests cover
 * typing, clicks, element queries, scripts, and screenshots of the page, the screen and the
 * window. They also cover how failures are reported: a program that ended, one with no inspector
 * server, and one that refuses automation. The fixture serves the page and keeps a folder for logs
 * and pictures, while pixelColour and pngSize read results out of PNG files. Most tests attach
 * through LauncherUnderTest; others start the browser themselves on an XvfbDisplay.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LauncherUnderTest.h"
#include "zelvane/testing/LoopbackHttpServer.h"
#include "zelvane/testing/LoopbackPorts.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"
#include "zelvane/testing/WebDriver.h"
#include "zelvane/testing/XvfbDisplay.h"

namespace zelvane::testing {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// A page with something for every kind of command: a field whose Enter key is
// recorded, a counting button, a red box at a known place, hidden and disabled
// elements, and a paragraph that appears a moment after the load.
constexpr const char* page = R"(<!DOCTYPE html>
<html><head><title>Harness page</title>
<style>
  body { margin: 0; font-family: sans-serif; background: rgb(255, 255, 255); }
  #box { position: absolute; left: 40px; top: 200px; width: 200px; height: 100px; background: rgb(255, 0, 0); }
  #hidden { display: none; }
</style></head>
<body>
  <h1 id="heading" class="big" data-role="title">Hello harness</h1>
  <input id="name" value="">
  <button id="count">0</button>
  <button id="off" disabled>off</button>
  <ul><li>one</li><li>two</li><li>three</li></ul>
  <p id="hidden">not shown</p>
  <p id="entered"></p>
  <div id="box"></div>
  <script>
    document.getElementById('name').addEventListener('keyup', event => {
      if (event.key === 'Enter') document.getElementById('entered').textContent = 'entered ' + event.target.value;
    });
    document.getElementById('count').addEventListener('click', event => {
      event.target.textContent = String(Number(event.target.textContent) + 1);
    });
    setTimeout(() => {
      const late = document.createElement('p');
      late.id = 'late';
      late.textContent = 'arrived';
      document.body.appendChild(late);
    }, 500);
  </script>
</body></html>)";

// The colour of one pixel of a PNG file, as ImageMagick writes it: "srgb(255,0,0)".
std::string pixelColour(const std::filesystem::path& pngFile, int x, int y)
{
    TemporaryFolder folder;
    ChildProcessOptions options;
    // convert prints the colour to standard output, which lands in this file.
    options.outputFile = folder / "pixel.txt";
    ChildProcess convert({convertProgram, pngFile.string(), "-format",
                          "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"},
                         options);
    EXPECT_EQ(convert.waitFor(std::chrono::seconds(30)), 0);
    // The file is read before the folder is removed on return.
    return readFile(options.outputFile);
}

// The width and height that a PNG file's header gives.
std::pair<int, int> pngSize(const std::filesystem::path& pngFile)
{
    const auto bytes = readFile(pngFile);
    // Bytes 1 to 3 of any PNG signature spell "PNG".
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    auto bigEndian = [&](size_t at) {
        int value = 0;
        for (size_t index = at; index < at + 4; ++index) {
            // Four bytes, most significant first: 00 00 04 00 gives 1024.
            value = value << 8 | static_cast<uint8_t>(bytes.at(index));
        }
        return value;
    };
    // Width and height sit at offsets 16 and 20, inside the IHDR chunk that follows the 8-byte
    // signature.
    return {bigEndian(16), bigEndian(20)};
}

// Each test gets a fresh temporary folder and a loopback server with the page at "/page.html".
class WindowDrivingTest : public ::testing::Test {
protected:
    WindowDrivingTest()
    {
        server.server().Get("/page.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(page, "text/html");
        });
    }

    // Options that attach to MiniBrowser with automation allowed; tests change fields such as
    // screen before use.
    static LauncherUnderTestOptions miniBrowser()
    {
        LauncherUnderTestOptions options;
        options.program = MINIBROWSER_PROGRAM;
        options.arguments = {"--automation"};
        return options;
    }

    // The browser process and the port on which its inspector server listens.
    struct StartedBrowser {
        std::unique_ptr<ChildProcess> process;
        int inspectorPort = 0;
    };

    // MiniBrowser with its inspector server but without automation, once the
    // server listens (and so the program is up, its display open).
    StartedBrowser startWithoutAutomation(const XvfbDisplay& display)
    {
        StartedBrowser browser;
        // Chosen first so it can go into the environment before the browser starts.
        browser.inspectorPort = freeLoopbackPort();
        ChildProcessOptions options;
        options.environment = {{"DISPLAY", display.display()},
                               {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(browser.inspectorPort)}};
        options.outputFile = folder / "browser.log";
        browser.process = std::make_unique<ChildProcess>(std::vector<std::string>{MINIBROWSER_PROGRAM}, options);
        // Counts only a listener that is the browser's own process, not another one on the same
        // port; a failed wait is reported, but the browser is still returned.
        EXPECT_TRUE(waitUntil(
            [&] { return portListener(browser.inspectorPort, browser.process->id()) == PortListener::process; },
            std::chrono::seconds(60)));
        return browser;
    }

    TemporaryFolder folder;
    LoopbackHttpServer server;
};

TEST_F(WindowDrivingTest, TypesClicksAndReadsThePageOfAnAttachedProgram)
{
    LauncherUnderTest browser(miniBrowser());
    auto& driver = browser.driver();
    driver.navigate(server.url("/page.html"));
    EXPECT_EQ(driver.title(), "Harness page");
    EXPECT_THAT(driver.pageSource(), HasSubstr("Hello harness"));

    const auto name = driver.find("#name");
    name.sendKeys("Ada");
    // The page's keyup handler writes "entered " and the value when Enter is released.
    name.sendKeys(keys::enter);
    EXPECT_EQ(driver.find("#entered").text(), "entered Ada");
    EXPECT_EQ(name.property("value"), "Ada");
    name.clear();
    EXPECT_EQ(name.property("value"), "");

    const auto count = driver.find("#count");
    // The counter starts at "0" and adds one per click, so two clicks give "2".
    count.click();
    count.click();
    EXPECT_EQ(count.text(), "2");

    const auto heading = driver.find("#heading");
    EXPECT_EQ(heading.attribute("data-role"), "title");
    EXPECT_EQ(heading.attribute("class"), "big");
    // An absent attribute gives nullopt rather than an empty string.
    EXPECT_EQ(heading.attribute("data-missing"), std::nullopt);
    EXPECT_EQ(driver.find("#box").cssValue("background-color"), "rgb(255, 0, 0)");
    // The body has no margin, so the rect matches the CSS left, top, width and height: 40, 200,
    // 200 and 100.
    const auto box = driver.find("#box").rect();
    EXPECT_EQ(box.x, 40);
    EXPECT_EQ(box.y, 200);
    EXPECT_EQ(box.width, 200);
    EXPECT_EQ(box.height, 100);
    EXPECT_FALSE(driver.find("#hidden").displayed());
    EXPECT_TRUE(heading.displayed());
    EXPECT_FALSE(driver.find("#off").enabled());
    EXPECT_TRUE(count.enabled());

    const auto items = driver.find("ul").findAll("li");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].text(), "three");
    // #late is added 500 ms after load, so waitFor has to wait for it.
    EXPECT_EQ(driver.waitFor("#late").text(), "arrived");
    // findAll gives an empty list where find throws "no such element".
    EXPECT_TRUE(driver.findAll("#absent").empty());
    try {
        driver.find("#absent");
        ADD_FAILURE() << "found an element that does not exist";
    } catch (const WebDriverError& error) {
        EXPECT_EQ(error.error(), "no such element");
    }
}

TEST_F(WindowDrivingTest, RunsScriptsWithJsonArgumentsAndResults)
{
    LauncherUnderTest browser(miniBrowser());
    auto& driver = browser.driver();
    driver.navigate(server.url("/page.html"));

    // Arguments go in as JSON, with the element passed by its reference: 40 + 2 gives 42, the
    // counter's text is "0", and null comes back as nullptr.
    EXPECT_EQ(driver.executeScript("return [arguments[0].a + arguments[1], arguments[2].textContent, null];",
                                   json::array({{{"a", 40}}, 2, driver.find("#count").reference()})),
              json::array({42, "0", nullptr}));
    const auto returned = driver.executeScript("return document.getElementById('heading');");
    EXPECT_EQ(driver.element(returned).text(), "Hello harness");
    // A returned promise is awaited, and its value is the result.
    EXPECT_EQ(driver.executeScript("return new Promise(resolve => setTimeout(() => resolve('later'), 100));"),
              "later");
    // The callback is the last argument; 21 doubled gives {"twice": 42}.
    EXPECT_EQ(driver.executeAsyncScript("const done = arguments[arguments.length - 1];"
                                        "setTimeout(() => done({twice: arguments[0] * 2}), 100);",
                                        json::array({21})),
              (json{{"twice", 42}}));
    try {
        driver.executeScript("throw new Error('broken on purpose');");
        ADD_FAILURE() << "a throwing script gave a result";
    } catch (const WebDriverError& error) {
        EXPECT_EQ(error.error(), "javascript error");
        EXPECT_THAT(error.what(), HasSubstr("broken on purpose"));
    }
}

TEST_F(WindowDrivingTest, TakesScreenshotsOfThePageTheScreenAndTheWindow)
{
    auto options = miniBrowser();
    // Fixes the screen size so the whole-screen picture can be checked against it.
    options.screen = {1024, 768, 24};
    LauncherUnderTest browser(options);
    auto& driver = browser.driver();
    driver.navigate(server.url("/page.html"));

    driver.screenshot(folder / "page.png");
    const auto window = driver.windowRect();
    const auto [pageWidth, pageHeight] = pngSize(folder / "page.png");
    // The page picture shows the viewport: as wide as the window and no taller.
    EXPECT_EQ(pageWidth, window.width);
    EXPECT_LE(pageHeight, window.height);
    // (140, 250) lies inside the box, which spans x 40 to 240 and y 200 to 300; (300, 250) lies to
    // its right.
    EXPECT_EQ(pixelColour(folder / "page.png", 140, 250), "srgb(255,0,0)");
    EXPECT_EQ(pixelColour(folder / "page.png", 300, 250), "srgb(255,255,255)");

    browser.display().screenshot(folder / "screen.png");
    // The display's own picture covers the whole screen.
    EXPECT_EQ(pngSize(folder / "screen.png"), std::make_pair(1024, 768));

    // The window as the screen shows it, moved away from the corner: the page
    // starts below the browser's tool bar, where the window's outer and inner
    // sizes differ.
    driver.command("POST", "/window/rect", {{"x", 100}, {"y", 60}, {"width", 800}, {"height", 600}});
    const auto moved = driver.windowRect();
    EXPECT_EQ(moved.x, 100);
    EXPECT_EQ(moved.y, 60);
    browser.windowScreenshot(folder / "window.png");
    // The window picture has the window's outer size.
    EXPECT_EQ(pngSize(folder / "window.png"), std::make_pair(800, 600));
    const auto page = driver.executeScript("return [outerWidth - innerWidth, outerHeight - innerHeight];");
    // The outer-minus-inner sizes shift page coordinates into the window picture; page point (140,
    // 150) lies above the box's top at 200, so it is white.
    EXPECT_EQ(pixelColour(folder / "window.png", page[0].get<int>() + 140, page[1].get<int>() + 250), "srgb(255,0,0)");
    EXPECT_EQ(pixelColour(folder / "window.png", page[0].get<int>() + 140, page[1].get<int>() + 150),
              "srgb(255,255,255)");
}

TEST_F(WindowDrivingTest, DriverLaunchesTheProgramWithItsArguments)
{
    XvfbDisplay display;
    // Here WebDriver starts the program itself with these arguments and this environment instead
    // of attaching to it.
    WebDriver driver(LaunchProgram{MINIBROWSER_PROGRAM, {"--automation"}, {{"DISPLAY", display.display()}}});
    driver.navigate(server.url("/page.html"));
    const auto name = driver.find("#name");
    // Text and Enter go in one call.
    name.sendKeys(std::string("Grace") + keys::enter);
    EXPECT_EQ(driver.find("#entered").text(), "entered Grace");
    EXPECT_EQ(driver.capabilities()["browserName"], "MiniBrowser");
}

TEST_F(WindowDrivingTest, AProgramThatEndedGivesItsExitCodeAndEndsTheSessionQuietly)
{
    LauncherUnderTest browser(miniBrowser());
    browser.driver().navigate(server.url("/page.html"));
    ::kill(browser.processId(), SIGTERM);
    EXPECT_EQ(browser.waitForExit(), 128 + SIGTERM);
    try {
        browser.driver().title();
        ADD_FAILURE() << "a command reached a program that has ended";
    } catch (const WebDriverError& error) {
        EXPECT_EQ(error.error(), "invalid session id");
    }
    // Ending a session whose program has gone must not throw; an exception here fails the test.
    browser.driver().endSession();
}

TEST_F(WindowDrivingTest, AProgramWithoutAnInspectorServerIsReportedInsteadOfWaitedFor)
{
    struct Case {
        std::vector<std::string> argv;
        std::string message;
    };
    // /bin/false exits with 1 at once; /bin/sleep keeps running but never listens, so it fails
    // only when startTimeout runs out.
    const Case cases[] = {
        {{"/bin/false"}, "ended with exit code 1 before its inspector server listened"},
        {{"/bin/sleep", "30"}, "started no inspector server"},
    };
    for (const auto& [argv, message] : cases) {
        LauncherUnderTestOptions options;
        options.program = argv[0];
        options.arguments.assign(argv.begin() + 1, argv.end());
        // Two seconds keep the sleep case short.
        options.startTimeout = std::chrono::seconds(2);
        try {
            LauncherUnderTest program(options);
            ADD_FAILURE() << argv[0] << " was attached";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr(message)) << argv[0];
        }
    }
}

TEST_F(WindowDrivingTest, SessionOnAProgramThatRefusesAutomationTimesOut)
{
    XvfbDisplay display;
    const auto browser = startWithoutAutomation(display);
    WebDriverTimeouts timeouts;
    // Three seconds, because a browser started without --automation never answers the session
    // request.
    timeouts.session = std::chrono::seconds(3);
    try {
        WebDriver driver(AttachToProgram{browser.inspectorPort}, timeouts);
        ADD_FAILURE() << "a session was made without automation";
    } catch (const WebDriverError& error) {
        EXPECT_EQ(error.error(), "no response");
        EXPECT_THAT(error.what(), HasSubstr("does the program allow automation?"));
    }
}

TEST_F(WindowDrivingTest, EndingTheDisplayEndsTheProgramsOnIt)
{
    std::unique_ptr<ChildProcess> program;
    {
        XvfbDisplay display;
        // The display ends at the close of this block; only the process is kept.
        program = std::move(startWithoutAutomation(display).process);
    }
    // A value means the browser exited after its display's server was stopped.
    EXPECT_TRUE(program->waitFor(std::chrono::seconds(30)).has_value());
}

TEST(LoopbackPortsTest, TellsWhoListensOnAPort)
{
    LoopbackHttpServer server;
    // The answer depends on the process id given: this process listens, so it gives process; for
    // the parent, the listener is other; a free port has none.
    EXPECT_EQ(portListener(server.port(), getpid()), PortListener::process);
    EXPECT_EQ(portListener(server.port(), getppid()), PortListener::other);
    EXPECT_TRUE(acceptsConnections(server.port()));
    const int free = freeLoopbackPort();
    EXPECT_EQ(portListener(free, getpid()), PortListener::none);
    EXPECT_FALSE(acceptsConnections(free));
}

}
}
