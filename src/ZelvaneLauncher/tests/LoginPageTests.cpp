/*
 * Tests of the login page, run in a real launcher window. Each test serves the
 * launcher-information and account endpoints from LauncherWebServices, starts a LauncherWindow
 * with the environment that points at them, and then types, clicks and reloads the page through
 * the driver. loginPage reads everything the player sees in one script call. remember writes the
 * remembered-player record through the page's LauncherManager, and expectRemembered reads it back
 * from the launcher's side. expectEveryLoginToFail and logInAnsweredBy run one login per reply in
 * a single window, so each step sets the service's answer before the request that it answers goes
 * out. The cases are logins by password and by remembered token, service error codes, unreadable
 * or oversized replies, redirects, cookie parsing, input validation, and the launcher-information
 * check that can start the self-update.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PageTesting.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LoopbackCertificates.h"

namespace zelvane {
namespace {

using testing::loginSuccess;
using testing::sessionLoginPath;
using testing::type;

// After refused redirects, location.pathname is compared with this value to show that the window
// stayed on the login page.
constexpr const char* loginPagePath = "/pages/login_page/login_page.html";
// The text that the password box holds while the page logs in with a remembered token. The first
// test compares it as text only.
constexpr const char* mockPass = "975318642086420864208";

// The login page as the player sees it.
json loginPage(LauncherWindow& window)
{
    // All fields come from a single script call, so they describe the same moment. error is null
    // while the error box has display none and is its text otherwise. The two validation flags
    // read visibility, not display, because a hidden validation text still keeps its space. ring
    // is true while a progress circle sits inside the LOGIN button.
    return window.script(R"js(
        const $ = (selector) => document.querySelector(selector);
        const button = $("#LoginPage-LoginButton");
        const errorBox = $("#LoginPage-ErrorBox");
        const [emailError, passwordError] = document.querySelectorAll(".LoginPage-ValidationText");
        return {
          email: $("#emailTextbox").value,
          password: $("#passwordTextbox").value,
          passwordType: $("#passwordTextbox").type,
          inputsDisabled: [$("#emailTextbox").disabled, $("#passwordTextbox").disabled],
          rememberMe: $("#LoginPage-RememberMeCheckbox .Button_Checkbox_Checkmark") !== null,
          loginDisabled: button.classList.contains("disabled"),
          loginText: button.textContent,
          ring: button.querySelector(".LoginPage-ProgressCircle") !== null,
          error: getComputedStyle(errorBox).display === "none" ? null : errorBox.textContent,
          emailError: getComputedStyle(emailError).visibility === "visible",
          passwordError: getComputedStyle(passwordError).visibility === "visible",
        };)js");
}


// The ring in the LOGIN button shows both a login under way and the launcher-information fetch at
// start, as the validation test sees. Its absence therefore means that both are over. The wait
// gives false after pageAnswers' default limit of 20 s.
bool waitUntilLoginIsOver(LauncherWindow& window)
{
    return window.pageAnswers("return !document.querySelector('#LoginPage-LoginButton .LoginPage-ProgressCircle')");
}

// Makes the launcher remember `record` as if an earlier login had.
void remember(LauncherWindow& window, const std::string& email, bool rememberUser, const std::string& token)
{
    // The three values reach the page as script arguments 0 to 2, not spliced into the script
    // text, so quotes in an address or token cannot break the call. configVersion is always the
    // same fixed text.
    window.script("LauncherManager.updateUserSecretsConfig(JSON.stringify({configVersion: '1.0.0pa',"
                  " lastUserEmail: arguments[0], bRememberUser: arguments[1], lastAuthToken: arguments[2]}))",
                  json::array({email, rememberUser, token}));
}

// Checks all three fields together, so a failed login that forgot the flag but left the address or
// the old token behind is caught.
void expectRemembered(const LauncherWindow& window, bool rememberUser, const std::string& email,
                      const std::string& token)
{
    // Read from the launcher's side, not from the page, so this shows what was kept, not what the
    // page believes.
    const UserSecretConfig record = testing::rememberedUser(window);
    EXPECT_EQ(record.bRememberUser, rememberUser);
    EXPECT_EQ(record.lastUserEmail, email);
    EXPECT_EQ(record.lastAuthToken, token);
}

// One window runs four logins in turn, and each one counts on the state the one before it left:
// the request count, the remembered record and the answer of the account service.
TEST(LoginPageTest, LogsInWithEmailAndPasswordOrTheRememberedTokenAndRemembersThePlayerAsAsked)
{
    // An executable named xdg-open in a folder of its own, placed first in PATH, so that each
    // address the launcher opens ends up as one line in opened.txt.
    const testing::TemporaryFolder tools;
    const std::filesystem::path opened = tools / "opened.txt";
    testing::writeFile(tools / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    // owner_all makes the script executable; without it the shell lookup would skip it and nothing
    // would be recorded.
    std::filesystem::permissions(tools / "xdg-open", std::filesystem::perms::owner_all);

    LauncherWebServices services;
    // The running version is served, so the page stays on the login page; any other version starts
    // the self-update, as a later test shows.
    services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(launcherInfo(testing::runningVersion)));
    services.accountApi.answer("POST", sessionLoginPath, loginSuccess("TOKEN-1"));
    auto environment = services.launcherEnvironment();
    environment["PATH"] = tools.path().string() + ":" + std::getenv("PATH");
    LauncherWindow window(environment);
    window.waitForLoginPage();
    // The page fetches launcher information at start with LOGIN disabled, so the test waits until
    // that is over before it types or clicks.
    ASSERT_TRUE(waitUntilLoginIsOver(window));

    // The account web site from both links.
    window.driver().find("#LoginPage-RegisterButton").click();
    // Each click opens the address asynchronously. The wait below therefore polls until both lines
    // are there, and the comparison checks that nothing else was opened.
    window.driver().find("#LoginPage-ForgotPasswordButton").click();
    const std::string accountSite = services.accountSite.url();
    EXPECT_TRUE(testing::waitUntil(
        [&] { return std::filesystem::exists(opened) && testing::readLines(opened).size() == 2; }));
    EXPECT_EQ(testing::readLines(opened), (std::vector<std::string>{accountSite, accountSite}));

    // E-mail and password, not remembered.
    type(window, "#emailTextbox", "ada@example.com");
    type(window, "#passwordTextbox", "correct horse");
    // A valid address and a password of at least ten characters are enough to enable LOGIN (see
    // the validation table of a later test).
    EXPECT_FALSE(loginPage(window)["loginDisabled"]);
    window.driver().find("#LoginPage-LoginButton").click();
    // First the request must reach the service, then the page must have handled the reply: the
    // session token is set only after that.
    ASSERT_TRUE(services.accountApi.waitForRequests(sessionLoginPath, 1));
    ASSERT_TRUE(window.pageAnswers("return LauncherManager.getSessionToken() === 'TOKEN-1'"));
    const auto first = services.accountApi.requestsTo(sessionLoginPath).at(0);
    EXPECT_EQ(first.method, "POST");
    // Compared byte for byte, so the field order counts. bRememberMe is false because the
    // Remember-me row has not been clicked yet.
    EXPECT_EQ(first.body, R"({"emailAddr":"ada@example.com","password":"correct horse",)"
                          R"("sessionType":"LauncherSession","userAgent":"Zelvane Launcher","bRememberMe":false})");
    // Origin is the account site's address, and Referer is the same address with a trailing slash.
    EXPECT_EQ(first.header("Origin"), accountSite);
    EXPECT_EQ(first.header("Referer"), accountSite + "/");
    EXPECT_EQ(first.header("Accept"), "application/json");
    EXPECT_EQ(first.header("Content-Type"), "application/json");
    // A login that is not remembered leaves an empty address, an empty token and the flag off.
    expectRemembered(window, false, "", "");

    // Remembered, sent with Enter in the password box after a click on the row's label.
    services.accountApi.answer("POST", sessionLoginPath, loginSuccess("TOKEN-2"));
    testing::reloadLoginPage(window);
    ASSERT_TRUE(waitUntilLoginIsOver(window));
    type(window, "#emailTextbox", "ada@example.com");
    type(window, "#passwordTextbox", "correct horse");
    // A click on the row's text label ticks the box just as a click on the checkmark does;
    // rememberMe reads the checkmark element.
    window.driver().find("#LoginPage-RememberMeContainer p").click();
    EXPECT_TRUE(loginPage(window)["rememberMe"]);
    // Enter in the password box submits the form like the LOGIN button, without a click.
    window.driver().find("#passwordTextbox").sendKeys(testing::keys::enter);
    ASSERT_TRUE(window.pageAnswers("return LauncherManager.getSessionToken() === 'TOKEN-2'"));
    EXPECT_EQ(services.accountApi.requestsTo(sessionLoginPath).at(1).body,
              R"({"emailAddr":"ada@example.com","password":"correct horse",)"
              R"("sessionType":"LauncherSession","userAgent":"Zelvane Launcher","bRememberMe":true})");
    // A remembered login keeps both the address and the token of the new session.
    expectRemembered(window, true, "ada@example.com", "TOKEN-2");

    // The next start of the page fills the boxes and logs in with the remembered token.
    services.accountApi.answer("POST", sessionLoginPath, FakeReply::held(loginSuccess("TOKEN-3")));
    testing::reloadLoginPage(window);
    // Three requests: the two earlier logins and the automatic one, which the reload starts with
    // no click.
    ASSERT_TRUE(services.accountApi.waitForRequests(sessionLoginPath, 3));
    const json automatic = loginPage(window);
    EXPECT_EQ(automatic["email"], "ada@example.com");
    // During a token login, the password box shows the fixed text, still masked as a password, and
    // both boxes are locked.
    EXPECT_EQ(automatic["password"], mockPass);
    EXPECT_EQ(automatic["passwordType"], "password");
    EXPECT_TRUE(automatic["rememberMe"]);
    EXPECT_TRUE(automatic["ring"]);
    EXPECT_EQ(automatic["inputsDisabled"], json::array({true, true}));
    services.accountApi.release();
    ASSERT_TRUE(window.pageAnswers("return LauncherManager.getSessionToken() === 'TOKEN-3'"));
    const auto byToken = services.accountApi.requestsTo(sessionLoginPath).at(2);
    // A token login sends previousSessionToken in place of the address and password. bRememberMe
    // carries the remembered flag (here true).
    EXPECT_EQ(byToken.body, R"({"previousSessionToken":"TOKEN-2","sessionType":"LauncherSession",)"
                            R"("userAgent":"Zelvane Launcher","bRememberMe":true})");
    EXPECT_EQ(byToken.header("Origin"), accountSite);
    // The new session's token replaces the remembered one, so the next start logs in with TOKEN-3.
    expectRemembered(window, true, "ada@example.com", "TOKEN-3");

    // A token kept for a player who is not remembered: empty boxes, an automatic login all
    // the same, and afterwards nothing remembered.
    remember(window, "ada@example.com", false, "TOKEN-KEPT");
    services.accountApi.answer("POST", sessionLoginPath, FakeReply::held(loginSuccess("TOKEN-4")));
    testing::reloadLoginPage(window);
    // Four requests: the automatic login adds one more.
    ASSERT_TRUE(services.accountApi.waitForRequests(sessionLoginPath, 4));
    const json unremembered = loginPage(window);
    EXPECT_EQ(unremembered["email"], "");
    EXPECT_EQ(unremembered["password"], "");
    EXPECT_FALSE(unremembered["rememberMe"]);
    services.accountApi.release();
    ASSERT_TRUE(window.pageAnswers("return LauncherManager.getSessionToken() === 'TOKEN-4'"));
    // bRememberMe follows the stored flag (false), and afterwards the kept token is cleared as
    // well.
    EXPECT_EQ(services.accountApi.requestsTo(sessionLoginPath).at(3).body,
              R"({"previousSessionToken":"TOKEN-KEPT","sessionType":"LauncherSession",)"
              R"("userAgent":"Zelvane Launcher","bRememberMe":false})");
    expectRemembered(window, false, "", "");

    // The page writes these lines. logContains waits for them because the log is flushed only
    // every few seconds, and the texts must match exactly.
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Starting auto-login process"));
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Login sucessful."));
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Mock Tests are disabled."));
}

// name labels the case in SCOPED_TRACE, reply is what the account service answers, and text is
// what the error box must then show exactly.
struct LoginFailure {
    const char* name;
    FakeReply reply;
    std::string text;
};

// A failure reply holding only the given error code. The failing tests use it with status 200, 401
// and 503.
std::string serviceErrorReply(const std::string& code)
{
    return json{{"success", false}, {"error", code}}.dump();
}

// The expected texts are compared exactly, including the spaces before some line breaks.
const std::string invalidEmailOrPassword =
    "Error: Unable to Login. \nInvalid email or password.\nPlease try again later.";
const std::string fetchFailure =
    "Unable to access login servers. Please ensure launcher is allowed to bypass firewall.";
const std::string parseFailure = "Unable to parse JSON. Please report this error.";

// Logs in by e-mail and password once for each failure, in one launcher, and checks what
// the player sees afterwards. Answers the number of login requests sent.
std::size_t expectEveryLoginToFail(LauncherWebServices& services, LauncherWindow& window,
                                   const std::vector<LoginFailure>& failures)
{
    // Waits for the launcher-information fetch first; until then LOGIN stays disabled and the
    // clicks below would do nothing.
    window.waitForLoginPage();
    EXPECT_TRUE(waitUntilLoginIsOver(window));
    // Ticked once, before the loop. The row stays ticked through each failure, which is why the
    // redirect test finds bRememberMe true in every body.
    window.driver().find("#LoginPage-RememberMeContainer p").click();

    std::size_t requests = 0;
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        // The answer must be in place before the click, because the service answers whatever is
        // set when the request arrives.
        services.accountApi.answer("POST", sessionLoginPath, failure.reply);
        // A remembered player is written before each try, so each failure must forget it again;
        // otherwise only the first failure would show that it does.
        remember(window, "earlier@example.com", true, "EARLIER-TOKEN");
        type(window, "#emailTextbox", "ada@example.com");
        type(window, "#passwordTextbox", "correct horse");
        window.driver().find("#LoginPage-LoginButton").click();
        // Each failure adds exactly one request. The waited-for total is the running count, which
        // is returned so that callers can go on counting.
        EXPECT_TRUE(services.accountApi.waitForRequests(sessionLoginPath, ++requests));
        EXPECT_TRUE(window.pageAnswers("return getComputedStyle(document.querySelector('#LoginPage-ErrorBox'))"
                                       ".display !== 'none'"));
        const json page = loginPage(window);
        EXPECT_EQ(page["error"], failure.text);
        EXPECT_EQ(page["email"], "ada@example.com");
        // A failed login empties the password box but keeps the address, so LOGIN stays disabled
        // until a password is typed again; the retype below shows that it comes back.
        EXPECT_EQ(page["password"], "");
        EXPECT_EQ(page["inputsDisabled"], json::array({false, false}));
        EXPECT_FALSE(page["ring"]);
        EXPECT_TRUE(page["loginDisabled"]) << "the password box is empty";
        expectRemembered(window, false, "", "");
        type(window, "#passwordTextbox", "another try");
        EXPECT_FALSE(loginPage(window)["loginDisabled"]);
    }
    return requests;
}

// Serves the running version and returns the environment that points the launcher at the services,
// so the window opens on a usable login page.
std::map<std::string, std::string> servedLauncherInfo(LauncherWebServices& services)
{
    services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(launcherInfo(testing::runningVersion)));
    return services.launcherEnvironment();
}

// Each code the page knows shows its own text. The status code does not choose the text: a 401 and
// a 503 are read by their error code like a 200.
TEST(LoginPageTest, EveryServiceErrorCodeShowsItsTextForgetsThePlayerAndLetsThePlayerTryAgain)
{
    // The last three rows show that an unknown code, a missing code and a code that is no text all
    // end in Unknown Error, not in an exception.
    const std::vector<LoginFailure> failures = {
        {"password length", FakeReply::json(serviceErrorReply("errAccountSessionLoginPasswordLengthWrong")),
         invalidEmailOrPassword},
        {"e-mail characters",
         FakeReply::json(serviceErrorReply("errAccountSessionLoginEmailAddressInvalidCharacters")),
         invalidEmailOrPassword},
        {"recaptcha", FakeReply::json(serviceErrorReply("errAccountSessionLoginInvalidRecaptcha")),
         "Error: Unable to Login. \nInvalid recaptcha."},
        {"JSON fields", FakeReply::json(serviceErrorReply("errAccountSessionLoginInvalidJsonFields")),
         "Error: Unable to Login. \nInvalid JSON fields. \nPlease contact " + supportAddress + "."},
        {"decoding", FakeReply::json(serviceErrorReply("errAccountSessionLoginUnableToDecodeJson")),
         "Error: Unable to Login. \nUnable to decode JSON fields. \nPlease contact " + supportAddress + "."},
        {"service down, status 503",
         FakeReply::json(serviceErrorReply("errAccountSessionLoginInternalServiceNotAvailable"), 503),
         "Error: Unable to Login. \nLogin servers are not available. \nPlease try again later."},
        {"wrong e-mail or password, status 401",
         FakeReply::json(serviceErrorReply("errAccountSessionLoginInvalidEmailAddressOrPassword"), 401),
         invalidEmailOrPassword},
        {"too many attempts", FakeReply::json(serviceErrorReply("errAccountSessionLoginTooManyAttemptsFromThisIp")),
         "Error: Unable to Login. \nToo many login attemps from this IP.\nPlease try again later."},
        {"session token", FakeReply::json(serviceErrorReply("errAccountSessionLoginInvalidSessionToken")),
         "Error: Unable to Login. \nInvalid session token.\nPlease try again later."},
        {"session type", FakeReply::json(serviceErrorReply("errAccountSessionLoginInvalidSessionType")),
         "Error: Unable to Login. \nInvalid session token type.\nPlease try again later."},
        {"recaptcha required", FakeReply::json(serviceErrorReply("errAccountSessionLoginRecaptchaRequired")),
         "Error: Unable to Login. \nRecaptcha is required.\nPlease try again later."},
        {"unknown code", FakeReply::json(serviceErrorReply("toString")), "Unknown Error"},
        {"no code", FakeReply::json(R"({"success": false})"), "Unknown Error"},
        {"a code that is no text", FakeReply::json(R"({"error": 42})"), "Unknown Error"},
    };
    LauncherWebServices services;
    LauncherWindow window(servedLauncherInfo(services));
    // The count goes on from the loop, so the automatic login below is request number
    // failures.size() + 1.
    std::size_t requests = expectEveryLoginToFail(services, window, failures);

    // A failed automatic login keeps the remembered address in its box.
    services.accountApi.answer("POST", sessionLoginPath,
                               FakeReply::json(serviceErrorReply("errAccountSessionLoginInvalidSessionToken")));
    remember(window, "earlier@example.com", true, "EARLIER-TOKEN");
    // After the reload, the page starts a login with the remembered token on its own; the test
    // only waits for it.
    testing::reloadLoginPage(window);
    ASSERT_TRUE(services.accountApi.waitForRequests(sessionLoginPath, ++requests));
    ASSERT_TRUE(waitUntilLoginIsOver(window));
    const json automatic = loginPage(window);
    // A failed token login fills in the remembered address but no password, and forgets the
    // record, so the next start sends the same token no more.
    EXPECT_EQ(automatic["email"], "earlier@example.com");
    EXPECT_EQ(automatic["password"], "");
    EXPECT_EQ(automatic["error"], "Error: Unable to Login. \nInvalid session token.\nPlease try again later.");
    expectRemembered(window, false, "", "");
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Login failed."));
}

TEST(LoginPageTest, RepliesThatAreNoLoginShowTheirTextAndTheRequestTimesOutAfter10Seconds)
{
    // A dropped connection and a reply that never comes read as a fetch failure. A body the page
    // cannot take, whether not JSON, too large or missing the session cookie, reads as a parse
    // failure. An array or a code that is not UTF-8 reads as Unknown Error.
    const std::vector<LoginFailure> failures = {
        {"an array", FakeReply::json("[1, 2]"), "Unknown Error"},
        {"connection dropped", FakeReply::dropped(), fetchFailure},
        {"not JSON", FakeReply::text("<html>502 Bad Gateway</html>", "text/html", 502), parseFailure},
        {"a code that is not UTF-8", FakeReply::json("{\"error\": \"\xff\xfe\"}"), "Unknown Error"},
        {"a huge body", FakeReply::generated(20 * 1000 * 1000), parseFailure},
        {"null", FakeReply::json("null"),
         "Error: Unable to Login. \nMissing JSON response. \nPlease contact " + supportAddress + "."},
        {"success without cookies", FakeReply::json(R"({"success": true})"), parseFailure},
        {"success without the session cookie",
         FakeReply::json(R"({"success": true})").withHeader("Set-Cookie", "consent=1; Path=/"), parseFailure},
        {"a session cookie whose value is not text",
         FakeReply::json(R"({"success": true})").withHeader("Set-Cookie", "web_session_cookie=tok\xff" "end; Path=/"),
         parseFailure},
        // A reply that arrived, larger than the page takes, is one that it cannot read.
        {"a successful reply larger than the page takes",
         FakeReply::json(testing::beyondByteBound(json::parse(R"({"success": true})"), testing::loginReplyBounds))
             .withHeader("Set-Cookie", "web_session_cookie=TOKEN; Path=/"),
         parseFailure},
        {"no answer within 10 s", FakeReply::never(), fetchFailure},
    };
    LauncherWebServices services;
    LauncherWindow window(servedLauncherInfo(services));
    expectEveryLoginToFail(services, window, failures);

    // Each kind of failure leaves its own reason in the log, including a refused cookie value that
    // is not ASCII.
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - The login reply carries no web_session_cookie value."));
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Login request failed: Request for "));
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Unable to read the login reply: "));
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Unable to read the login reply: The response's body "));
    EXPECT_TRUE(window.logContains(
        "Sciter.JS: Login Page - Unable to read the login reply: The value of the web_session_cookie cookie is not ASCII"));
    // "\xef\xbf\xbd" is the UTF-8 encoding of U+FFFD, the replacement character. The check finds
    // the cookie value in no log record, even with its invalid byte replaced.
    for (const auto& record : testing::readJsonLines(window / "log" / "log.txt")) {
        EXPECT_EQ(record.value("message", "").find("tok\xef\xbf\xbd" "end"), std::string::npos)
            << "the value is not logged";
    }
}

// The player's credentials reach the login host alone: a login answered with a redirect to
// another host (another port, or the login service's own port by another name, which a 303
// would otherwise be followed to), or with one that would send them again (307, 308) even to
// the login host, is a request that failed, whose refusal the log gives. No session cookie of a
// redirect or of where it leads is the player's session.
TEST(LoginPageTest, TheLoginFollowsNoRedirectToAnotherHostNorOneThatSendsItsBodyAgain)
{
    LauncherWebServices services({&LauncherWebServices::accountApi});
    // A second service on the same loopback certificates, so a TLS connection to it would succeed;
    // only the redirect rule can keep the login from reaching it.
    testing::FakeWebService otherHost(testing::LoopbackCertificates::shared());
    const std::string elsewhere = "/v1/account/elsewhere";
    const std::string anotherNamesPath = "/v1/account/by-another-name";
    // The login service by a name that also leads to 127.0.0.1, which its certificate names too.
    const std::string byAnotherName =
        "https://localhost:" + std::to_string(services.accountApi.port()) + anotherNamesPath;
    // Every redirect target answers both GET and POST with a successful login. Following any
    // redirect, including a 303 that turns the POST into a GET, would therefore log the player in.
    for (const char* method : {"GET", "POST"}) {
        otherHost.answer(method, "/steal", loginSuccess("OTHER-HOST-TOKEN"));
        services.accountApi.answer(method, elsewhere, loginSuccess("ELSEWHERE-TOKEN"));
        services.accountApi.answer(method, anotherNamesPath, loginSuccess("ANOTHER-NAME-TOKEN"));
    }
    // The redirect itself also claims success and sets a session cookie, so taking its cookie
    // would log the player in as well; the tests expect neither.
    const auto redirect = [](int status, const std::string& location) {
        return FakeReply::json(R"({"success": true})", status)
            .withHeader("Location", location)
            .withHeader("Set-Cookie", "web_session_cookie=REDIRECT-TOKEN; Path=/");
    };
    // The 307 to another path of the same host is refused even though the origin is the same,
    // because a 307 sends the body again.
    const std::vector<LoginFailure> failures = {
        {"303 to another host", redirect(303, otherHost.url("/steal")), fetchFailure},
        {"307 to another host", redirect(307, otherHost.url("/steal")), fetchFailure},
        {"308 to another host", redirect(308, otherHost.url("/steal")), fetchFailure},
        {"303 to the login service by another name", redirect(303, byAnotherName), fetchFailure},
        {"307 to another path of the login host", redirect(307, elsewhere), fetchFailure},
    };
    LauncherWindow window(servedLauncherInfo(services));
    // Equal to failures.size(): each redirect was answered by exactly one login request and no
    // repeat.
    EXPECT_EQ(expectEveryLoginToFail(services, window, failures), failures.size());

    // The automatic login carries the remembered token the same way.
    services.accountApi.answer("POST", sessionLoginPath, redirect(307, otherHost.url("/steal")));
    remember(window, "earlier@example.com", true, "EARLIER-TOKEN");
    testing::reloadLoginPage(window);
    // The automatic login is the one request beyond the failures.
    ASSERT_TRUE(services.accountApi.waitForRequests(sessionLoginPath, failures.size() + 1));
    ASSERT_TRUE(waitUntilLoginIsOver(window));
    EXPECT_EQ(loginPage(window)["error"], fetchFailure);
    expectRemembered(window, false, "", "");

    const auto logins = services.accountApi.requestsTo(sessionLoginPath);
    // All logins reached the login path, and no redirect target on the login host added a request
    // to it.
    ASSERT_EQ(logins.size(), failures.size() + 1) << "each login is sent once, to the login address";
    for (std::size_t index = 0; index < failures.size(); ++index) {
        EXPECT_EQ(logins[index].body, R"({"emailAddr":"ada@example.com","password":"correct horse",)"
                                      R"("sessionType":"LauncherSession","userAgent":"Zelvane Launcher","bRememberMe":true})");
    }
    EXPECT_EQ(logins.back().body, R"({"previousSessionToken":"EARLIER-TOKEN","sessionType":"LauncherSession",)"
                                  R"("userAgent":"Zelvane Launcher","bRememberMe":true})");
    EXPECT_TRUE(otherHost.requests().empty());
    EXPECT_TRUE(services.accountApi.requestsTo(elsewhere).empty());
    for (const auto& request : services.accountApi.requests()) {
        EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(services.accountApi.port())) << request.path;
    }
    // The page stayed on the login page with an empty session token.
    EXPECT_EQ(window.script("return location.pathname"), loginPagePath);
    EXPECT_EQ(window.script("return LauncherManager.getSessionToken()"), "");
    // The refusal message names the login address and the redirect's target. The reason differs:
    // another origin, or a body that would be sent again.
    const std::string refused = "Sciter.JS: Login Page - Login request failed: Refused the redirect from " +
                                services.accountApi.url(sessionLoginPath) + " to ";
    EXPECT_TRUE(window.logContains(refused + otherHost.url("/steal") +
                                   ": a request with credentials goes to no other origin."));
    EXPECT_TRUE(window.logContains(refused + byAnotherName + ": a request with credentials goes to no other origin."));
    EXPECT_TRUE(window.logContains(refused + services.accountApi.url(elsewhere) +
                                   ": a request with credentials does not send its body again."));
    window.screenshots("login-redirect-refused");
}

// Starts a login that `reply` answers, by e-mail and password or, at the next start of the
// page, by the token of a remembered player, and waits until it is over: on the game page or
// with the error box shown on the login page. A reply of many megabytes takes seconds to be
// read and handed over, more on a busy machine.
void logInAnsweredBy(LauncherWebServices& services, LauncherWindow& window, const FakeReply& reply, bool byToken)
{
    // Set before either kind of login starts, so that both answer the same reply.
    services.accountApi.answer("POST", sessionLoginPath, reply);
    if (byToken) {
        // The record is written before the reload begins, so the page's automatic login sends
        // EARLIER-TOKEN. The reload is not waited for, because the wait below covers it.
        remember(window, "earlier@example.com", true, "EARLIER-TOKEN");
        testing::startLoginPageReload(window);
    } else {
        testing::reloadLoginPage(window);
        ASSERT_TRUE(waitUntilLoginIsOver(window));
        // Written after the page has finished loading, so the reload starts no automatic login.
        // The row is not ticked, which is why a successful login by e-mail ends with nothing
        // remembered.
        remember(window, "earlier@example.com", true, "EARLIER-TOKEN");
        type(window, "#emailTextbox", "ada@example.com");
        type(window, "#passwordTextbox", "correct horse");
        window.driver().find("#LoginPage-LoginButton").click();
    }
    // A page that still carries window.zelvaneOldPage does not count. The wait ends on the game
    // page or on the shown error box, within 90 s.
    ASSERT_TRUE(window.pageAnswers(
        "return window.zelvaneOldPage === undefined && document.readyState === 'complete' &&"
        " (location.pathname === '/pages/game_page/game_page.html' ||"
        "  getComputedStyle(document.querySelector('#LoginPage-ErrorBox')).display !== 'none')",
        std::chrono::seconds(90)));
}

// Replies that the page's JSON reader takes, however odd, either log the player in or end in
// the failure step with its text: the inputs usable again and the remembered player
// forgotten, so that the next start does not send the same token into the same failure.
TEST(LoginPageTest, EveryReplyOfASuccessfulLoginEndsOnTheGamePageOrInTheFailureStep)
{
    // One level deeper than the login reply's bound of 16 takes.
    const std::string deep = std::string(16, '[') + std::string(16, ']');
    struct Row {
        std::string name;
        std::string body;
        // Empty when the player is logged in.
        std::string failure;
    };
    // Lone surrogates are valid JSON escapes but no valid text; the page still takes them. Any
    // success value that is truthy, such as a text or an object, logs in. A success of 0 or null
    // fails with Unknown Error, whatever the code holds.
    const std::vector<Row> rows = {
        {"a lone high surrogate", R"({"success": true, "accountName": "\ud800"})", ""},
        {"lone surrogates in keys and lists", R"({"\udc00": ["a\udbff", "\ud800\u0041"], "success": true})", ""},
        {"nested 17 levels deep", R"({"success": true, "accountName": )" + deep + "}", parseFailure},
        {"60 kB", R"({"success": true, "accountName": ")" + std::string(60 * 1000, 'a') + "\"}", ""},
        {"success a text, the name a number", R"({"success": "yes", "accountName": 42})", ""},
        {"success an object, the code a list", R"({"success": {"value": false}, "error": ["errX"]})", ""},
        {"success 0, the code an object",
         R"({"success": 0, "error": {"code": "errAccountSessionLoginInvalidSessionToken"}})", "Unknown Error"},
        {"success null, the code true", R"({"success": null, "error": true})", "Unknown Error"},
    };
    LauncherWebServices services;
    LauncherWindow window(servedLauncherInfo(services));
    window.waitForLoginPage();
    // Each row runs first by e-mail, then by token, and every reply sets TOKEN-NEW as its session
    // cookie.
    for (const bool byToken : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name + (byToken ? ", by token" : ", by e-mail"));
            logInAnsweredBy(services, window,
                            FakeReply::json(row.body).withHeader("Set-Cookie", "web_session_cookie=TOKEN-NEW; Path=/"),
                            byToken);
            if (row.failure.empty()) {
                EXPECT_EQ(window.script("return location.pathname"), "/pages/game_page/game_page.html");
                EXPECT_EQ(window.script("return LauncherManager.getSessionToken()"), "TOKEN-NEW");
                // A token login keeps the player remembered with the new token. A login by e-mail
                // clears the record written before the click, because the row was not ticked.
                if (byToken) {
                    expectRemembered(window, true, "earlier@example.com", "TOKEN-NEW");
                } else {
                    expectRemembered(window, false, "", "");
                }
                continue;
            }
            const json page = loginPage(window);
            EXPECT_EQ(page["error"], row.failure);
            // The address box keeps what was there before the login: the typed address, or the
            // remembered one for a token login.
            EXPECT_EQ(page["email"], byToken ? "earlier@example.com" : "ada@example.com");
            EXPECT_EQ(page["password"], "");
            EXPECT_EQ(page["inputsDisabled"], json::array({false, false}));
            EXPECT_FALSE(page["ring"]);
            expectRemembered(window, false, "", "");
        }
    }
    // The 17-level row is refused for its depth, and the log gives the bound of 16.
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Unable to read the login reply: The response's JSON nests "
                                   "deeper than the 16 levels this request takes."));
}

// The session token is all of the cookie's value, "=" padding included, up to its ";".
TEST(LoginPageTest, TheSessionTokenIsTheWholeValueOfTheSessionCookie)
{
    // Each cookie's value is split at its first "=" and ends at ";", with or without a following
    // space, or at the end of the header.
    const std::vector<std::pair<std::string, std::string>> cookies = {
        {"web_session_cookie=dG9rZW4=; Path=/; HttpOnly", "dG9rZW4="},
        {"web_session_cookie=dG9r==;Path=/", "dG9r=="},
        {"web_session_cookie=a=b=c", "a=b=c"},
    };
    LauncherWebServices services;
    LauncherWindow window(servedLauncherInfo(services));
    window.waitForLoginPage();
    for (const auto& [cookie, token] : cookies) {
        SCOPED_TRACE(cookie);
        // A consent cookie comes first, so the page must find the session cookie by its name, not
        // take the first Set-Cookie header.
        logInAnsweredBy(services, window,
                        FakeReply::json(R"({"success": true})").withHeader("Set-Cookie", "consent=1; Path=/")
                            .withHeader("Set-Cookie", cookie),
                        false);
        EXPECT_EQ(window.script("return LauncherManager.getSessionToken()"), token);
    }
}

TEST(LoginPageTest, LoginIsOfferedOnlyForValidInputWhileNothingRunsAndValidationTextsKeepTheirSpace)
{
    LauncherWebServices services;
    // Both answers are held, so the launcher-information fetch and the later login stay under way
    // until release().
    services.launcherInfo.answer("GET", launcherInfoPath,
                                 FakeReply::held(FakeReply::json(launcherInfo(testing::runningVersion))));
    services.accountApi.answer("POST", sessionLoginPath,
                               FakeReply::held(FakeReply::json(serviceErrorReply(
                                   "errAccountSessionLoginInvalidEmailAddressOrPassword"))));
    LauncherWindow window(services.launcherEnvironment());
    window.waitForLoginPage();
    // Waits until the fetch has reached the service, so the state read below is the one during the
    // fetch.
    ASSERT_TRUE(services.launcherInfo.waitForRequests(launcherInfoPath, 1));

    // While the launcher information is fetched the boxes take input, LOGIN waits.
    type(window, "#emailTextbox", "ada@example.com");
    type(window, "#passwordTextbox", "correct horse");
    const json fetching = loginPage(window);
    // While the fetch runs, the ring shows and LOGIN is disabled even with valid input; only the
    // boxes are open.
    EXPECT_TRUE(fetching["ring"]);
    EXPECT_TRUE(fetching["loginDisabled"]);
    EXPECT_EQ(fetching["inputsDisabled"], json::array({false, false}));
    services.launcherInfo.release();
    ASSERT_TRUE(waitUntilLoginIsOver(window));
    // Once the fetch is over, the button shows its text again and is enabled for the input typed
    // earlier.
    EXPECT_EQ(loginPage(window)["loginText"], "LOGIN");
    EXPECT_FALSE(loginPage(window)["loginDisabled"]);

    type(window, "#emailTextbox", "");
    type(window, "#passwordTextbox", "");
    window.screenshots("login-empty");
    const auto passwordLabelTop = [&] {
        return window.script("return document.querySelectorAll('.LoginPage-Label')[1].getBoundingClientRect().top");
    };
    // The password label's top, with both boxes empty. Every input below must leave it exactly
    // there.
    const json emptyTop = passwordLabelTop();

    struct Input {
        const char* email;
        const char* password;
        bool emailError;
        bool passwordError;
        bool loginDisabled;
    };
    // Empty boxes show no validation text but keep LOGIN disabled. An address without "@" or with
    // a space is flagged. A password of 9 characters is flagged and one of 10 is accepted; "a@b"
    // passes.
    const std::vector<Input> inputs = {
        {"", "", false, false, true},
        {"ada@example.com", "", false, false, true},
        {"", "correct horse", false, false, true},
        {"ada", "correct horse", true, false, true},
        {"ada @example.com", "correct horse", true, false, true},
        {"ada@example.com", "123456789", false, true, true},
        {"a@b", "1234567890", false, false, false},
        {"ada@example.com", "correct horse", false, false, false},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(std::string(input.email) + " / " + input.password);
        type(window, "#emailTextbox", input.email);
        type(window, "#passwordTextbox", input.password);
        const json page = loginPage(window);
        EXPECT_EQ(page["emailError"], input.emailError);
        EXPECT_EQ(page["passwordError"], input.passwordError);
        EXPECT_EQ(page["loginDisabled"], input.loginDisabled);
        EXPECT_EQ(passwordLabelTop(), emptyTop) << "a validation text keeps its space, shown or not";
    }
    type(window, "#emailTextbox", "ada");
    type(window, "#passwordTextbox", "short");
    window.screenshots("login-validation");

    // A login under way: the ring, no second login, the boxes and the row closed.
    type(window, "#emailTextbox", "ada@example.com");
    type(window, "#passwordTextbox", "correct horse");
    window.driver().find("#LoginPage-LoginButton").click();
    ASSERT_TRUE(services.accountApi.waitForRequests(sessionLoginPath, 1));
    // The second click and the click on the row happen while the held request runs. Neither may
    // start a second login or tick the row.
    window.driver().find("#LoginPage-LoginButton").click();
    window.driver().find("#LoginPage-RememberMeContainer p").click();
    const json running = loginPage(window);
    EXPECT_TRUE(running["ring"]);
    EXPECT_TRUE(running["loginDisabled"]);
    EXPECT_EQ(running["inputsDisabled"], json::array({true, true}));
    EXPECT_FALSE(running["rememberMe"]) << "the row is closed while a login runs";
    services.accountApi.release();
    ASSERT_TRUE(waitUntilLoginIsOver(window));
    // Still one request after the release, so the second click sent nothing.
    EXPECT_EQ(services.accountApi.requestsTo(sessionLoginPath).size(), 1u);
    EXPECT_EQ(loginPage(window)["error"], invalidEmailOrPassword);

    // The window follows the page's height.
    const json fits = window.script(
        "const frame = document.querySelector('#LoginPage-BaseFrame');"
        "return {window: Window.this.box(), frame: frame.getBoundingClientRect().height + 2}");
    EXPECT_EQ(fits["window"][2], 400);
    EXPECT_NEAR(fits["window"][3].get<double>(), fits["frame"].get<double>(), 1.0);
    window.screenshots("login-error");
}

TEST(LoginPageTest, UnusableLauncherInformationEndsThePageAndAnyOtherVersionStartsTheSelfUpdate)
{
    LauncherWebServices services;
    services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(launcherInfo(testing::runningVersion)));
    LauncherWindow window(services.launcherEnvironment());
    window.waitForLoginPage();
    ASSERT_TRUE(waitUntilLoginIsOver(window));

    // The request: a query that changes, no cache.
    const auto request = services.launcherInfo.requestsTo(launcherInfoPath).at(0);
    EXPECT_EQ(request.method, "GET");
    // The query holds exactly 13 digits after dummy-variable=.
    EXPECT_TRUE(std::regex_match(request.query, std::regex("dummy-variable=[0-9]{13}"))) << request.query;
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Cache-Control is sent twice, under two spellings of its name, which the request's headers
    // keep as two entries.
    EXPECT_EQ(request.headers.count("Cache-Control"), 2u) << "sent as Cache-Control and as cache-control";
    EXPECT_EQ(request.header("Cache-Control"), "no-store");
    EXPECT_EQ(request.header("pragma"), "no-store");

    const std::string unreachable =
        "Unable to retrieve launcher information data. Please ensure launcher is allowed to bypass firewall.";
    const std::string unknown = "Launcher Data Retrieval - Unknown Error (002).\n";
    const std::string reportIt = "\nPlease report this error to " + supportAddress + ".";
    // Only the start and the end of each text are fixed; the middle holds a parse or type-error
    // message that varies.
    struct Case {
        const char* name;
        FakeReply reply;
        std::string textStart;
        std::string textEnd;
    };
    // A null document gives error 001. Every other unusable document gives 002, followed by the
    // reason, such as the JSON library's exception text, and the request to report it.
    const std::vector<Case> cases = {
        {"connection dropped", FakeReply::dropped(), unreachable, ""},
        {"null", FakeReply::json("null"),
         "Launcher Data Retrieval - Unknown Error (001). Please report this error to " + supportAddress + ".", ""},
        {"not JSON", FakeReply::text("Service Unavailable", "text/plain", 503), unknown + "JSON Parse error", reportIt},
        {"a huge body", FakeReply::generated(20 * 1000 * 1000), unknown + "The response's body of 20000000 bytes", reportIt},
        {"a usable document larger than the page takes",
         FakeReply::json(testing::beyondByteBound(json::parse(launcherInfo(testing::runningVersion)),
                                                  testing::launcherInfoBounds)),
         unknown + "The response's body ", reportIt},
        {"an array", FakeReply::json("[1]"), unknown + "[json.exception.type_error.", reportIt},
        {"a missing key", FakeReply::json(R"({"availableVersion": "22.2.3", "baseDownloadURL": "x"})"),
         unknown + "[json.exception.out_of_range.403] key 'files' not found", reportIt},
        {"a version that is no text", FakeReply::json(R"({"availableVersion": 22, "baseDownloadURL": "x", "files": []})"),
         unknown + "[json.exception.type_error.302] type must be string, but is number", reportIt},
        {"a size that is no number",
         FakeReply::json(launcherInfo(testing::runningVersion,
                                      json::array({{{"fileRelativeURL", "a"}, {"totalBytes", "1"}, {"checksum", "c"}}}))),
         unknown + "[json.exception.type_error.302] type must be number, but is string", reportIt},
    };
    // Each case reloads the page. After a failed check the page is a dead end: both boxes locked,
    // LOGIN disabled and no ring.
    for (const auto& unusable : cases) {
        SCOPED_TRACE(unusable.name);
        services.launcherInfo.answer("GET", launcherInfoPath, unusable.reply);
        testing::reloadLoginPage(window);
        ASSERT_TRUE(window.pageAnswers("return getComputedStyle(document.querySelector('#LoginPage-ErrorBox'))"
                                       ".display !== 'none'"));
        const json page = loginPage(window);
        const std::string text = page["error"];
        EXPECT_TRUE(text.starts_with(unusable.textStart)) << text;
        EXPECT_TRUE(text.ends_with(unusable.textEnd)) << text;
        EXPECT_EQ(page["inputsDisabled"], json::array({true, true})) << "nothing can be typed any more";
        EXPECT_TRUE(page["loginDisabled"]);
        EXPECT_FALSE(page["ring"]);
    }
    window.screenshots("login-launcher-data-error");
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Launcher Data Retrieval failed: The response's body "));

    // Every published version other than the running one, as text, starts the self-update.
    // The last one holds a byte that is not UTF-8.
    const std::string files = R"(", "baseDownloadURL": "x", "files": []})";
    // A higher or lower version, one with a leading space or a trailing newline, and one holding
    // an invalid byte all start the self-update. Only a version exactly equal to the running one
    // keeps the login page.
    for (const std::string& document : {launcherInfo("22.2.4"), launcherInfo("22.2.2"), launcherInfo(" 22.2.3"),
                                       launcherInfo("22.2.3\n"), R"({"availableVersion": "22.2.3)" + std::string("\xff") + files}) {
        SCOPED_TRACE(document);
        services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(document));
        // The reload is started, not waited for, because the page is replaced by the self-update
        // page at once.
        testing::startLoginPageReload(window);
        ASSERT_TRUE(testing::waitForNewPage(window, "/pages/self_updater_page/self_updater_page.html"));
    }
    EXPECT_TRUE(window.logContains(
        "Sciter.JS: Login Page - Current Launcher version of 22.2.3 is not equal to available launcher version of 22.2.2"));
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Starting self-update process."));

    // A host that nobody serves any more.
    services.launcherInfo.stop();
    testing::reloadLoginPage(window);
    ASSERT_TRUE(window.pageAnswers("return getComputedStyle(document.querySelector('#LoginPage-ErrorBox'))"
                                   ".display !== 'none'"));
    EXPECT_EQ(loginPage(window)["error"], unreachable);
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Unable to retrieve Launcher Data."));
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Launcher Data Retrieval failed: Unable to fetch: "));
}

// A launcher-information host over https whose certificate an authority signed that the
// launcher does not trust is as unreachable as a host that is down: nothing is asked of it.
TEST(LoginPageTest, LauncherInformationFromAHostOfAnUntrustedAuthorityIsUnreachable)
{
    LauncherWebServices services({&LauncherWebServices::launcherInfo});
    services.launcherInfo.answer("GET", launcherInfoPath, FakeReply::json(launcherInfo(testing::runningVersion)));
    // A separate authority. With SSL_CERT_FILE pointing at its file, the launcher does not trust
    // the certificate that the service presents.
    const testing::LoopbackCertificates otherAuthority;
    auto environment = services.launcherEnvironment();
    environment["SSL_CERT_FILE"] = otherAuthority.authorityFile().string();
    LauncherWindow window(environment);
    window.waitForLoginPage();
    ASSERT_TRUE(window.pageAnswers("return getComputedStyle(document.querySelector('#LoginPage-ErrorBox'))"
                                   ".display !== 'none'"));
    EXPECT_EQ(loginPage(window)["error"],
              "Unable to retrieve launcher information data. Please ensure launcher is allowed to bypass firewall.");
    EXPECT_TRUE(loginPage(window)["loginDisabled"]);
    // The TLS handshake fails before any request is sent, so the service records nothing.
    EXPECT_TRUE(services.launcherInfo.requests().empty());
    EXPECT_TRUE(window.logContains("Sciter.JS: Login Page - Launcher Data Retrieval failed: Unable to fetch: "));
}

}
}
