#include "zelvane/Launcher/WindowMode.h"

#include <string>

#include "launcher_ui_archive.h"
#include "sciter/SciterApi.h"
#include "sciter/SciterArchive.h"
#include "sciter/SciterAsset.h"
#include "sciter/SciterText.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/UI/LauncherManager.h"
#include "zelvane/UI/MainFrame.h"
#include "zelvane/UI/NativeGamePage.h"
#include "zelvane/UI/NativeLoginPage.h"
#include "zelvane/UI/NativeSelfUpdaterPage.h"
#include "zelvane/UI/SciterMockTestManager.h"
#include "zelvane/Utility/EndingSignals.h"
#include "zelvane/Utility/MessageBox.h"

namespace zelvane {
namespace {

// Title bar, minimise and maximise controls, main window; no resizable frame, no debugging.
constexpr unsigned MainFrameCreationFlags = 0x92;

void setEngineOptions()
{
    using namespace sciter::ScriptRuntimeFeature;
    const sciter::SciterApi* api = sciter::SAPI();
    api->SciterSetOption(0, sciter::EngineOption::ScriptRuntimeFeatures, AllowFileIo | AllowSocketIo | AllowSysInfo);
    api->SciterSetOption(0, sciter::EngineOption::PxAsDip, 1);
    if (endingSignalDescriptor() >= 0) {
        api->SciterSetOption(0, sciter::EngineOption::SessionEndDescriptor,
                             static_cast<std::uintptr_t>(endingSignalDescriptor()));
    }
}

// The handle through which the engine's output is logged while the window is open.
EngineHandle engineOutputHandle;

// The UI engine's own errors and warnings, and the script errors and console warnings of the
// pages, go to the launcher's log, each labelled with where it comes from.
void logEngineOutput(void*, sciter::OutputSource source, sciter::OutputSeverity severity, const char16_t* text,
                     std::uint32_t length)
{
    if (severity == sciter::OutputSeverity::Info) {
        return;
    }
    const LogLevel level = severity == sciter::OutputSeverity::Error ? LogLevel::Error : LogLevel::Warn;
    const char* label = source == sciter::OutputSource::Page ? "Page script: " : "UI engine: ";
    engineOutputHandle.getManager<Logger>()->log(SourceLocation::current(), level, false, "Zelvane::Launcher",
                                                 label + sciter::utf8FromUtf16(std::u16string_view(text, length)));
}

template <class Object>
Object* registerGlobal(Object* object)
{
    sciter::SciterSetGlobalAsset(object);
    return object;
}

}

MainFrame* openLauncherWindow(EngineHandle handle)
{
    engineOutputHandle = handle;
    sciter::SAPI()->SciterSetupDebugOutput(0, nullptr, &logEngineOutput);
    setEngineOptions();
    sciter::SciterArchive::instance().open(launcherUiArchive, static_cast<std::uint32_t>(launcherUiArchiveSize));

    auto* launcherManager = registerGlobal(new LauncherManager(handle));
    registerGlobal(new SciterMockTestManager(handle));
    registerGlobal(new NativeLoginPage(handle));
    registerGlobal(new NativeSelfUpdaterPage(handle));
    registerGlobal(new NativeGamePage(handle, launcherManager));

    launcherManager->onStart();

    auto* window = new MainFrame(handle, MainFrameCreationFlags, false);
    window->addRef();
    if (window->windowHandle() == 0) {
        // Without a window the loop ends at once; the player learns why. The engine has logged
        // its own reason: no display, or a window backend that is missing or of another release.
        const std::string reason = "Unable to open the launcher window: no display is available, or the UI "
                                   "engine's window backend is missing or of another release (the log says which).";
        handle.getManager<Logger>()->log(SourceLocation::current(), LogLevel::Error, false, "Zelvane::Launcher", reason);
        showWarningMessageBox("Error: " + reason, "Zelvane Launcher");
    }
    window->load_LoginPage();
    return window;
}

void releaseLauncherWindow(MainFrame* window)
{
    // No page runs any more: nothing is logged through the engine that ends now.
    sciter::SAPI()->SciterSetupDebugOutput(0, nullptr, nullptr);
    window->release();
}

}
