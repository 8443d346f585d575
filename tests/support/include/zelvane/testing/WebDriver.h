#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelvane/testing/ChildProcess.h"
#include "zelvane/testing/Rect.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::testing {

// Texts for `sendKeys` that press keys without a character.
namespace keys {
inline constexpr const char* backspace = "\uE003";
inline constexpr const char* tab = "\uE004";
inline constexpr const char* enter = "\uE007";
inline constexpr const char* escape = "\uE00C";
}

// A WebDriver command that failed. `error()` is WebDriver's error code ("no
// such element", "javascript error", "invalid session id", ...), or "no
// response" when the driver did not answer within the time-out.
class WebDriverError : public std::runtime_error {
public:
    WebDriverError(std::string error, const std::string& description);
    const std::string& error() const { return code; }

private:
    std::string code;
};

struct WebDriverTimeouts {
    // Each command.
    std::chrono::milliseconds request = std::chrono::seconds(60);
    // The driver's start, the program's inspector server accepting connections
    // and the session's creation, each.
    std::chrono::milliseconds session = std::chrono::seconds(60);
};

// A program that the test started itself, with automation allowed and
// WEBKIT_INSPECTOR_SERVER=127.0.0.1:<inspectorPort> in its environment.
struct AttachToProgram {
    int inspectorPort = 0;
};

// A program that the driver starts as its "browser": `binary` with
// `arguments`, and the driver's environment (the test's with `environment` on
// top, DISPLAY included) plus the inspector variable the driver chooses.
struct LaunchProgram {
    std::filesystem::path binary;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
};

class WebDriver;

// An element of the page, found through the driver. Valid while the driver
// and the page that holds it live.
class WebElement {
public:
    void click() const;
    // Types `keys` into the element: text, and the `keys` codes such as Enter.
    void sendKeys(const std::string& keys) const;
    void clear() const;
    std::string text() const;
    // The attribute's value; nothing when the element has no such attribute.
    std::optional<std::string> attribute(const std::string& name) const;
    // The DOM property's value (`value`, `checked`, ...); null when unset.
    nlohmann::json property(const std::string& name) const;
    // The computed value of a CSS property ("rgb(255, 0, 0)", "15px", ...).
    std::string cssValue(const std::string& name) const;
    // The border box in CSS pixels of the page.
    Rect rect() const;
    bool enabled() const;
    bool displayed() const;
    WebElement find(const std::string& cssSelector) const;
    std::vector<WebElement> findAll(const std::string& cssSelector) const;
    // The element as a script argument.
    nlohmann::json reference() const;
    const std::string& id() const { return elementId; }

private:
    friend class WebDriver;
    WebElement(WebDriver& driver, std::string elementId);
    nlohmann::json command(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nullptr) const;

    WebDriver* driver;
    std::string elementId;
};

// WebKitWebDriver started on a free port, with one session on a program's web
// view. Each command waits at most the request time-out. The session and the
// driver end at destruction.
class WebDriver {
public:
    explicit WebDriver(const AttachToProgram& target, WebDriverTimeouts timeouts = {});
    explicit WebDriver(const LaunchProgram& target, WebDriverTimeouts timeouts = {});
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    void navigate(const std::string& url);
    std::string url();
    std::string title();
    std::string pageSource();

    // The first element that matches; throws "no such element" when none does.
    WebElement find(const std::string& cssSelector);
    std::vector<WebElement> findAll(const std::string& cssSelector);
    // The first element that matches once one does; throws "no such element"
    // when none did within `timeout`.
    WebElement waitFor(const std::string& cssSelector, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The element that a script result refers to.
    WebElement element(const nlohmann::json& reference);

    // Runs `script` as a function body with `arguments` (JSON values, element
    // references included) and gives its return value; a returned promise is
    // waited for.
    nlohmann::json executeScript(const std::string& script, const nlohmann::json& arguments = nlohmann::json::array());
    // The same, with a callback as the last argument: its argument is the result.
    nlohmann::json executeAsyncScript(const std::string& script,
                                      const nlohmann::json& arguments = nlohmann::json::array());

    // Waits until the page has drawn two more frames, or a second when it draws
    // none (a hidden window).
    void waitForDrawing();
    // Writes what the web view shows as a PNG file, once the page has drawn.
    // WebKitGTK answers none for a view drawn without compositing (hardware
    // acceleration policy "never"): the request's time-out ends the wait then.
    void screenshot(const std::filesystem::path& pngFile);
    Rect windowRect();

    // Ends the session. A program or driver that has already ended is no
    // error: this is the end either way.
    void endSession();
    // A new session with the capabilities of the first, in place of one that has ended: the
    // driver deletes its session when the page's web process ends, and the view that shows the
    // page again needs one of its own.
    void startNewSession();

    // One command of the session: `path` below "/session/<id>" ("/title",
    // "/element/<id>/click"); gives the answer's "value".
    nlohmann::json command(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);
    const std::string& sessionId() const { return session; }
    // The session's capabilities as the driver reported them.
    const nlohmann::json& capabilities() const { return sessionCapabilities; }
    // What the driver has written to its output so far.
    std::string driverOutput() const;
    // Whether the driver still holds its connection to the inspector server of the program
    // it attached to. It lets go a moment after the program has ended; until then a command
    // still goes to the program and fails with "unknown error".
    bool connectedToProgram() const;

private:
    void startDriver(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment);
    void createSession(const nlohmann::json& capabilities);
    nlohmann::json request(const std::string& method, const std::string& path, const nlohmann::json& body,
                           std::chrono::milliseconds timeout);
    bool driverAnswers();

    WebDriverTimeouts timeouts;
    TemporaryFolder logFolder;
    std::unique_ptr<ChildProcess> process;
    int port = 0;
    int inspectorPort = 0;
    nlohmann::json requestedCapabilities;
    std::string session;
    nlohmann::json sessionCapabilities;
};

}
