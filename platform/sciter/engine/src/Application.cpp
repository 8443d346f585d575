#include "Application.h"

#include <gtk/gtk.h>

#include <iostream>
#include <vector>

#include "Assets.h"
#include "Windows.h"
#include "sciter/SciterText.h"

namespace zelvane::sciter::engine {
namespace {

struct Application {
    EngineOptions options;
    bool displayReady = false;
    bool loopRunning = false;
    DebugOutputCallback output = nullptr;
    void* outputParam = nullptr;
};

Application& application()
{
    static Application state;
    return state;
}

int runLoop()
{
    if (!hasMainWindow()) {
        debugOutput(OutputSeverity::Error, "The message loop has no main window to run for.");
        return 1;
    }
    application().loopRunning = true;
    gtk_main();
    application().loopRunning = false;
    return 0;
}

}

int SciterExec(AppCommand command, int argc, const char* const* argv)
{
    switch (command) {
    case AppCommand::Init: {
        // GTK takes out the arguments it knows; it gets a copy of the caller's vector.
        std::vector<char*> copy;
        for (int i = 0; i < argc; ++i) {
            copy.push_back(const_cast<char*>(argv[i]));
        }
        copy.push_back(nullptr);
        int count = argc;
        char** arguments = copy.data();
        application().displayReady = gtk_init_check(&count, &arguments);
        return 0;
    }
    case AppCommand::Loop:
        return runLoop();
    case AppCommand::Shutdown:
        destroyAllWindows();
        releaseGlobalAssets();
        return 0;
    }
    return -1;
}

bool SciterSetOption(WindowHandle window, EngineOption option, std::uintptr_t value)
{
    if (window != 0) {
        return false; // only the options of all windows exist
    }
    switch (option) {
    case EngineOption::ScriptRuntimeFeatures:
        application().options.scriptRuntimeFeatures = value;
        return true;
    case EngineOption::PxAsDip:
        application().options.pxAsDip = value != 0;
        return true;
    }
    return false;
}

void SciterSetupDebugOutput(WindowHandle, void* param, DebugOutputCallback callback)
{
    application().output = callback;
    application().outputParam = param;
}

const EngineOptions& engineOptions()
{
    return application().options;
}

bool displayReady()
{
    return application().displayReady;
}

void debugOutput(OutputSeverity severity, std::string_view text)
{
    const Application& state = application();
    if (state.output == nullptr) {
        std::cerr << "[page] " << text << std::endl;
        return;
    }
    const std::u16string wide = utf16FromUtf8(text);
    state.output(state.outputParam, severity, wide.data(), static_cast<std::uint32_t>(wide.size()));
}

void endMessageLoop()
{
    if (application().loopRunning) {
        gtk_main_quit();
    }
}

}
