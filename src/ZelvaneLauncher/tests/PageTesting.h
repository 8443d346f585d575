#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LauncherWindow.h"
#include "zelvane/Config/UserSecretConfig.h"
#include "zelvane/Launcher/BuildSettings.h"
#include "zelvane/testing/LauncherWebServices.h"

// Helpers of the page tests, which run the loopback build of the launcher
// (ZELVANE_LAUNCHER_PROGRAM) against a test's own LauncherWebServices.
namespace zelvane::testing {

inline constexpr const char* launcherInfoPath = "/info/launcher_data_launcher_info.json";
inline constexpr const char* sessionLoginPath = "/v1/account/session-login";
inline constexpr const char* runningVersion = "22.2.3";
inline const std::string supportAddress(settings::supportEmail);

// Launcher file information for `version` with `files`, downloaded from `baseDownloadURL`.
inline std::string launcherInfo(const std::string& version, const nlohmann::json& files = nlohmann::json::array(),
                                const std::string& baseDownloadURL = "http://127.0.0.1:9/none")
{
    return nlohmann::json{{"availableVersion", version}, {"baseDownloadURL", baseDownloadURL}, {"files", files}}.dump();
}

// What the pages take of a service's JSON document: its bytes, its values (every object,
// array, string, an object's keys among them, number, true, false and null) and its levels
// of nesting.
struct JsonDocumentBounds {
    std::size_t bytes;
    std::size_t values;
    std::size_t depth;
};
inline constexpr JsonDocumentBounds launcherInfoBounds{std::size_t{1} << 20, 16384, 8};
inline constexpr JsonDocumentBounds loginReplyBounds{std::size_t{64} << 10, 1024, 16};
inline constexpr JsonDocumentBounds newsBounds{std::size_t{1} << 20, 16384, 8};
inline constexpr JsonDocumentBounds fileManifestBounds{std::size_t{32} << 20, 64, 4};

// `document`, one byte longer than `bounds` let it be, by spaces after it.
inline std::string beyondByteBound(const nlohmann::json& document, const JsonDocumentBounds& bounds)
{
    const std::string text = document.dump();
    return text + std::string(bounds.bytes + 1 - text.size(), ' ');
}

// A successful session login whose session cookie is `token`, after another cookie.
inline FakeReply loginSuccess(const std::string& token)
{
    return FakeReply::json(R"({"success": true, "accountName": "Ada"})")
        .withHeader("Set-Cookie", "consent=1; Path=/")
        .withHeader("Set-Cookie", "web_session_cookie=" + token + "; Path=/; HttpOnly");
}

// The remembered-user record as the launcher's user secrets file holds it.
inline UserSecretConfig rememberedUser(const LauncherWindow& window)
{
    // The launcher under test keeps the token's key in a file; so does this reader.
    setenv("ZELVANE_TOKEN_KEY_STORE", "file", 1);
    UserSecretConfig record;
    record.loadFromFile(window / "data" / "Zelvane" / "Zelvane Launcher" / "user_secrets_config.toml");
    return record;
}

// Runs `body` in the page after the script's answer, so that a page that it replaces or a
// window that it closes does not take the answer with it.
inline void runLater(LauncherWindow& window, const std::string& body)
{
    window.script("setTimeout(() => { " + body + " }, 300)");
}

// Waits until the page at `pagePath` has been loaded anew (not the page that was there).
inline bool waitForNewPage(LauncherWindow& window, const std::string& pagePath)
{
    return window.pageAnswers("return window.zelvaneOldPage === undefined && location.pathname === '" + pagePath +
                              "' && document.readyState === 'complete' && document.body.firstChild !== null");
}

// Loads the login page again through MainFrame without waiting for it: a login page that
// moves on at once (to the self-updater page) can be gone before any poll sees it.
inline void startLoginPageReload(LauncherWindow& window)
{
    window.script("window.zelvaneOldPage = true");
    runLater(window, "Window.this.MainFrame.load_LoginPage()");
}

// Loads the login page again through MainFrame and waits until it is shown.
inline void reloadLoginPage(LauncherWindow& window)
{
    startLoginPageReload(window);
    ASSERT_TRUE(waitForNewPage(window, "/pages/login_page/login_page.html"));
    window.waitForLoginPage();
}

// Empties the box, then types `text` into it key by key.
inline void type(LauncherWindow& window, const std::string& selector, const std::string& text)
{
    window.script("const box = document.querySelector(arguments[0]); box.value = '';"
                  "box.dispatchEvent(new Event('input', {bubbles: true}));",
                  nlohmann::json::array({selector}));
    if (!text.empty()) {
        window.driver().find(selector).sendKeys(text);
    }
}

}

// The names that the page tests share.
namespace zelvane {
using nlohmann::json;
using testing::FakeReply;
using testing::LauncherWebServices;
using testing::LauncherWindow;
using testing::launcherInfo;
using testing::launcherInfoPath;
using testing::supportAddress;
}
