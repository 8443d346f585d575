/*
 * Drives a program's web view through a WebDriver server started as a child process. The driver
 * either attaches to a running program's inspector port or launches the program itself, and a
 * session is created right after. Every call goes through `request`, which sends JSON over HTTP to
 * the driver on 127.0.0.1. It turns a missing answer, an unreadable body or a WebDriver error
 * object into `WebDriverError`. `WebElement` keeps only the driver and an element id.
 */
#include "zelvane/testing/WebDriver.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "zelvane/Codec/Base64Url.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LoopbackPorts.h"
#include "zelvane/testing/TestPrograms.h"
#include "zelvane/testing/Waiting.h"

namespace zelvane::testing {

namespace {

using json = nlohmann::json;

// The key under which WebDriver passes element references.
constexpr const char* elementKey = "element-6066-11e4-a52e-4f735466cecf";
// Error code used when no HTTP answer came at all; createSession and screenshot look for it to add
// a hint about the likely cause.
constexpr const char* noResponse = "no response";
constexpr int portAttempts = 5;
constexpr auto statusTimeout = std::chrono::seconds(2);
constexpr auto endTimeout = std::chrono::seconds(10);
constexpr auto driverStopGrace = std::chrono::seconds(5);
constexpr auto pollInterval = std::chrono::milliseconds(50);

// Either `failure` is set and `status` stays 0, or the transfer completed and `status` holds the
// HTTP code.
struct HttpAnswer {
    std::string failure;  // curl's text when there was no answer
    long status = 0;
    std::string body;
};

// curl's write callback appends each chunk to the string given as CURLOPT_WRITEDATA. It must
// return the full byte count, since any other count makes curl abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

HttpAnswer httpRequest(const std::string& method, const std::string& url, const std::string& body,
                       std::chrono::milliseconds timeout)
{
    static std::once_flag curlReady;
    // curl_global_init must run once before any handle is made; call_once ensures that even when
    // the first requests come from several threads.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    HttpAnswer answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    // The driver is on 127.0.0.1: a proxy from the environment must not be asked.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // Keeps curl from using signals for its timeouts, as use from more than one thread requires.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    if (method == "POST") {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    const CURLcode result = curl_easy_perform(curl.get());
    curl_slist_free_all(headers);
    if (result != CURLE_OK) {
        answer.failure = curl_easy_strerror(result);
    } else {
        // Only a completed transfer has a response code. Any status, 4xx and 5xx included, counts
        // as an answer here and is judged by the caller.
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    }
    return answer;
}

// The bytes of standard base64 text, through our base64url codec.
std::string decodeBase64(std::string text)
{
    // Base64url differs from standard base64 only in using '-' and '_' for '+' and '/', so "a+/b"
    // becomes "a-_b".
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    const auto bytes = base64url::decode(text);
    return std::string(bytes.begin(), bytes.end());
}

Rect toRect(const json& value)
{
    return {value.at("x").get<double>(), value.at("y").get<double>(), value.at("width").get<double>(),
            value.at("height").get<double>()};
}

json cssLocator(const std::string& cssSelector)
{
    return {{"using", "css selector"}, {"value", cssSelector}};
}

}

// what() joins the code and the description, while `code` keeps the code alone for callers to
// compare, as createSession does with noResponse.
WebDriverError::WebDriverError(std::string error, const std::string& description)
    : std::runtime_error(error + ": " + description), code(std::move(error))
{
}

WebElement::WebElement(WebDriver& driver, std::string elementId) : driver(&driver), elementId(std::move(elementId))
{
}

// Element commands are session commands under /element/<id>, so they use the driver's current
// session and its request timeout.
json WebElement::command(const std::string& method, const std::string& path, const json& body) const
{
    return driver->command(method, "/element/" + elementId + path, body);
}

void WebElement::click() const
{
    command("POST", "/click", json::object());
}

void WebElement::sendKeys(const std::string& keys) const
{
    command("POST", "/value", {{"text", keys}});
}

void WebElement::clear() const
{
    command("POST", "/clear", json::object());
}

std::string WebElement::text() const
{
    return command("GET", "/text").get<std::string>();
}

std::optional<std::string> WebElement::attribute(const std::string& name) const
{
    const auto value = command("GET", "/attribute/" + name);
    // A null value means the attribute is absent and becomes nullopt. Any other value must be a
    // string, or get throws.
    return value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
}

json WebElement::property(const std::string& name) const
{
    return command("GET", "/property/" + name);
}

std::string WebElement::cssValue(const std::string& name) const
{
    return command("GET", "/css/" + name).get<std::string>();
}

Rect WebElement::rect() const
{
    return toRect(command("GET", "/rect"));
}

bool WebElement::enabled() const
{
    return command("GET", "/enabled").get<bool>();
}

bool WebElement::displayed() const
{
    return command("GET", "/displayed").get<bool>();
}

WebElement WebElement::find(const std::string& cssSelector) const
{
    return driver->element(command("POST", "/element", cssLocator(cssSelector)));
}

std::vector<WebElement> WebElement::findAll(const std::string& cssSelector) const
{
    std::vector<WebElement> elements;
    for (const auto& reference : command("POST", "/elements", cssLocator(cssSelector))) {
        elements.push_back(driver->element(reference));
    }
    return elements;
}

json WebElement::reference() const
{
    return {{elementKey, elementId}};
}

WebDriver::WebDriver(const AttachToProgram& target, WebDriverTimeouts timeouts)
    : timeouts(timeouts), inspectorPort(target.inspectorPort)
{
    startDriver({"--target=127.0.0.1:" + std::to_string(target.inspectorPort)}, {});
    // A session asked for before the inspector server listens may be made
    // later for a request that has already given up, and then blocks every
    // other: so ask only once the server accepts connections.
    if (!waitUntil([&] { return acceptsConnections(target.inspectorPort); }, timeouts.session, pollInterval)) {
        throw WebDriverError("session not created", "nothing accepts connections on the inspector port " +
                                                        std::to_string(target.inspectorPort));
    }
    createSession({{"capabilities", json::object()}});
}

WebDriver::WebDriver(const LaunchProgram& target, WebDriverTimeouts timeouts) : timeouts(timeouts)
{
    startDriver({}, target.environment);
    const json browserOptions = {{"binary", target.binary.string()}, {"args", target.arguments}};
    // The launch options go under the WebKitGTK key in alwaysMatch, so the driver starts `binary`
    // with `arguments` itself.
    createSession({{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", browserOptions}}}}}});
}

WebDriver::~WebDriver()
{
    // The session is ended first because the DELETE goes through the driver, which is only then
    // terminated, with driverStopGrace (5 s).
    endSession();
    process->terminate(driverStopGrace);
}

void WebDriver::startDriver(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment)
{
    // The driver ends at once when its port was taken after we picked it; another port then.
    // Meanwhile the program that took it may answer there: only this driver's answer counts.
    for (int attempt = 0; attempt < portAttempts; ++attempt) {
        port = freeLoopbackPort();
        std::vector<std::string> argv = {webDriverProgram, "--port=" + std::to_string(port)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcessOptions options;
        options.environment = environment;
        options.outputFile = logFolder / "driver.log";
        process = std::make_unique<ChildProcess>(argv, options);
        const auto answersItself = [&] {
            // The port's listener must be this driver's own process, which rules out a stranger on
            // the port. Its /status must also answer, which shows the driver is ready to serve and
            // not just bound.
            return portListener(port, process->id()) == PortListener::process && driverAnswers();
        };
        const bool ready =
            waitUntil([&] { return process->waitFor({}) || answersItself(); }, timeouts.session, pollInterval);
        // Ready and still running means the driver answered. Ready but exited means its port was
        // taken, and the loop tries a new one.
        if (ready && !process->waitFor({})) {
            return;
        }
        // A driver that neither answered nor exited within timeouts.session is not retried.
        if (!ready) {
            throw WebDriverError(noResponse, "the driver did not start: " + driverOutput());
        }
    }
    // Reached only when each of the portAttempts drivers exited early; the message carries the
    // driver's log.
    throw WebDriverError(noResponse, "the driver found no free port: " + driverOutput());
}

bool WebDriver::driverAnswers()
{
    // statusTimeout (2 s) is short, so one hung listener cannot use up the whole session wait in a
    // single poll.
    const auto answer = httpRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/status", "", statusTimeout);
    if (!answer.failure.empty() || answer.status != 200) {
        return false;
    }
    // Parsing with exceptions off yields a discarded value for bad JSON, and that value has no
    // "value" key, so garbage counts as not answering.
    return json::parse(answer.body, nullptr, false).contains("value");
}

void WebDriver::startNewSession()
{
    endSession();
    createSession(requestedCapabilities);
}

void WebDriver::createSession(const json& capabilities)
{
    // Stored before the request, so startNewSession can retry with the same capabilities even
    // after this creation fails.
    requestedCapabilities = capabilities;
    try {
        const auto value = request("POST", "/session", capabilities, timeouts.session);
        session = value.at("sessionId").get<std::string>();
        sessionCapabilities = value.at("capabilities");
    } catch (const WebDriverError& error) {
        // Only a missing answer is rewritten, adding the session timeout and the driver's log. An
        // error reported by the driver passes on unchanged.
        if (error.error() != noResponse) {
            throw;
        }
        throw WebDriverError(noResponse, "no session within " + std::to_string(timeouts.session.count()) +
                                             " ms (does the program allow automation?); the driver wrote: " +
                                             driverOutput());
    }
}

json WebDriver::request(const std::string& method, const std::string& path, const json& body,
                        std::chrono::milliseconds timeout)
{
    const auto what = method + " " + path;
    const auto url = "http://127.0.0.1:" + std::to_string(port) + path;
    // A null body, as given for DELETE, sends no text. Other bodies are sent as JSON, though
    // httpRequest attaches them only for POST.
    const auto answer = httpRequest(method, url, body.is_null() ? "" : body.dump(), timeout);
    if (!answer.failure.empty()) {
        throw WebDriverError(noResponse, what + ": " + answer.failure);
    }
    auto parsed = json::parse(answer.body, nullptr, false);
    // Every WebDriver reply wraps its result in "value". A body without it, such as an HTML error
    // page, becomes "unknown error" with the raw status and body.
    if (parsed.is_discarded() || !parsed.contains("value")) {
        throw WebDriverError("unknown error", what + ": HTTP " + std::to_string(answer.status) + " " + answer.body);
    }
    auto& value = parsed["value"];
    // An error is taken only from a non-200 answer; a 200 whose value holds an "error" key is
    // returned as data.
    if (answer.status != 200 && value.is_object() && value.contains("error")) {
        throw WebDriverError(value["error"].get<std::string>(), what + ": " + value.value("message", ""));
    }
    return std::move(value);
}

json WebDriver::command(const std::string& method, const std::string& path, const json& body)
{
    return request(method, "/session/" + session + path, body, timeouts.request);
}

void WebDriver::navigate(const std::string& url)
{
    command("POST", "/url", {{"url", url}});
}

std::string WebDriver::url()
{
    return command("GET", "/url").get<std::string>();
}

std::string WebDriver::title()
{
    return command("GET", "/title").get<std::string>();
}

std::string WebDriver::pageSource()
{
    return command("GET", "/source").get<std::string>();
}

WebElement WebDriver::find(const std::string& cssSelector)
{
    return element(command("POST", "/element", cssLocator(cssSelector)));
}

std::vector<WebElement> WebDriver::findAll(const std::string& cssSelector)
{
    std::vector<WebElement> elements;
    for (const auto& reference : command("POST", "/elements", cssLocator(cssSelector))) {
        elements.push_back(element(reference));
    }
    return elements;
}

WebElement WebDriver::waitFor(const std::string& cssSelector, std::chrono::milliseconds timeout)
{
    // findAll rather than find, because find fails with "no such element" while nothing matches,
    // whereas an empty list lets the polling go on.
    std::vector<WebElement> found;
    waitUntil(
        [&] {
            found = findAll(cssSelector);
            return !found.empty();
        },
        timeout, pollInterval);
    // `found` holds the last poll's list, which is empty only when the wait timed out.
    if (found.empty()) {
        throw WebDriverError("no such element", cssSelector + " did not appear within " +
                                                    std::to_string(timeout.count()) + " ms");
    }
    return found.front();
}

WebElement WebDriver::element(const json& reference)
{
    return WebElement(*this, reference.at(elementKey).get<std::string>());
}

json WebDriver::executeScript(const std::string& script, const json& arguments)
{
    return command("POST", "/execute/sync", {{"script", script}, {"args", arguments}});
}

json WebDriver::executeAsyncScript(const std::string& script, const json& arguments)
{
    return command("POST", "/execute/async", {{"script", script}, {"args", arguments}});
}

void WebDriver::waitForDrawing()
{
    // done runs after two animation frames, the second starting once the first frame has been
    // drawn. If no frame comes, it runs after 1 s; the first call ends the script.
    executeAsyncScript("const done = arguments[0]; setTimeout(done, 1000);"
                       "requestAnimationFrame(() => requestAnimationFrame(() => done()));");
}

void WebDriver::screenshot(const std::filesystem::path& pngFile)
{
    // Right after a page's first load the view may not have drawn yet, and the
    // screenshot comes out blank.
    waitForDrawing();
    try {
        writeFile(pngFile, decodeBase64(command("GET", "/screenshot").get<std::string>()));
    } catch (const WebDriverError& error) {
        if (error.error() != noResponse) {
            throw;
        }
        throw WebDriverError(noResponse, "no screenshot within " + std::to_string(timeouts.request.count()) +
                                             " ms (is the view drawn without compositing?)");
    }
}

Rect WebDriver::windowRect()
{
    return toRect(command("GET", "/window/rect"));
}

void WebDriver::endSession()
{
    if (session.empty()) {
        return;
    }
    try {
        request("DELETE", "/session/" + session, nullptr, endTimeout);
    } catch (const WebDriverError&) {
        // The program or the driver has ended, and the session with it.
    }
    // Cleared even when the DELETE failed, so the destructor and startNewSession never end the
    // same session twice.
    session.clear();
}

std::string WebDriver::driverOutput() const
{
    return readFile(logFolder / "driver.log");
}

bool WebDriver::connectedToProgram() const
{
    // Only a driver attached to an inspector port can be connected; a port of 0 gives false
    // without asking.
    return inspectorPort != 0 && connectedTo(process->id(), inspectorPort);
}

}
