/*
 * Serves as the launcher's main window and also as the script object that its pages call into.
 * Script calls named in getPassport reach the native methods here. Each page loader turns a fixed
 * virtual path into a file address through the engine's VirtualFileSystemManager and loads that
 * file. bind runs before every load and before show makes the window visible. shutdown closes the
 * window, while a failed page ends the launcher through endOnFatalError.
 */
#include "zelvane/UI/MainFrame.h"

#include <array>
#include <utility>

#include "sciter/SciterText.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/Launcher/BuildSettings.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/UI/FatalError.h"
#include "zelvane/UI/ScriptMethod.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

namespace zelvane {

// The window is handed this object as its ScriptAsset, so the window's script side talks to this
// same MainFrame.
MainFrame::MainFrame(EngineHandle handle, unsigned creationFlags, bool hotReloadEnabled)
    : sciter::SciterWindow(creationFlags, static_cast<ScriptAsset*>(this)), engine(std::move(handle)),
      hotReloadEnabled(hotReloadEnabled)
{
}

const ScriptPassport* MainFrame::getPassport()
{
    // Built once on the first call and kept for the life of the process; each entry maps the
    // quoted script name to the member it calls.
    static const std::array methods{
        scriptMethod<&MainFrame::shutdown>("shutdown"),
        scriptMethod<&MainFrame::getLauncherVersion>("getLauncherVersion"),
        scriptMethod<&MainFrame::getVFSPath>("getVFSPath"),
        scriptMethod<&MainFrame::isHotReloadButtonEnabled>("isHotReloadButtonEnabled"),
        scriptMethod<&MainFrame::load_LoginPage>("load_LoginPage"),
        scriptMethod<&MainFrame::load_GamePage>("load_GamePage"),
        scriptMethod<&MainFrame::load_SettingsPage>("load_SettingsPage"),
        scriptMethod<&MainFrame::load_SelfUpdaterPage>("load_SelfUpdaterPage"),
        scriptMethod<&MainFrame::show>("show"),
    };
    static ScriptPassport passport = makeScriptPassport(methods);
    return withClassName(passport, "MainFrame");
}

void MainFrame::shutdown()
{
    engine.getManager<Logger>()->log(SourceLocation::current(), LogLevel::Info, false, "Zelvane::Launcher",
                                     "Launcher Manager is shutting down...");
    setWindowState(sciter::WindowState::Closed);
}

std::u16string MainFrame::getLauncherVersion()
{
    return sciter::utf16FromUtf8(settings::launcherVersion);
}

std::u16string MainFrame::getVFSPath(const std::u16string& virtualPath)
{
    // A virtual path starts with "/"; anything else a page passes names no mount.
    const std::string path = sciter::utf8FromUtf16(virtualPath);
    // Paths such as "pages/login.html" or an empty string return an empty string without asking
    // the file system manager.
    if (path.empty() || path.front() != '/') {
        return {};
    }
    const auto resolved = engine.getManager<VirtualFileSystemManager>()->resolvePath(path);
    // resolved is a filesystem path; its string is widened back to UTF-16 for the script.
    return sciter::utf16FromUtf8(resolved.string());
}

bool MainFrame::isHotReloadButtonEnabled()
{
    return hotReloadEnabled;
}

bool MainFrame::load_LoginPage()
{
    // Each load_ method passes one fixed virtual page path to loadPage and returns its result
    // unchanged.
    return loadPage("/SciterDataDir/pages/login_page/login_page.html");
}

bool MainFrame::load_GamePage()
{
    return loadPage("/SciterDataDir/pages/game_page/game_page.html");
}

bool MainFrame::load_SettingsPage()
{
    return loadPage("/SciterDataDir/pages/settings_page/settings_page.html");
}

bool MainFrame::load_SelfUpdaterPage()
{
    return loadPage("/SciterDataDir/pages/self_updater_page/self_updater_page.html");
}

void MainFrame::show()
{
    // bind runs before the window becomes visible, in the same order loadPage uses before loading.
    bind();
    setWindowState(sciter::WindowState::Shown);
}

void MainFrame::onPageFailed()
{
    // The user sees the first text, which names the support address from the build settings; the
    // last text goes to the log record.
    endOnFatalError(engine,
                    "Error: The launcher's window stopped working and cannot go on. Please start Zelvane Launcher "
                    "again; if this happens again, please contact " +
                        std::string(settings::supportEmail) + ".",
                    SourceLocation::current(),
                    "The launcher's window stopped working: its page lost its web process twice.");
}

bool MainFrame::loadPage(std::string_view virtualPath)
{
    // The virtual path is first resolved to a real path, using whatever the manager maps
    // "/SciterDataDir" to, and then widened to UTF-16 for loadFile.
    const auto address = engine.getManager<VirtualFileSystemManager>()->resolvePath(std::string(virtualPath));
    const std::u16string wideAddress = sciter::utf16FromUtf8(address.string());
    bind();
    // loadFile's result is what the script gets back from every load_ method.
    return loadFile(wideAddress);
}

}
