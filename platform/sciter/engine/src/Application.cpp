#include "Application.h"

#include <malloc.h>

#include <iostream>

#include "Assets.h"
#include "Front.h"
#include "StartVariables.h"
#include "WindowCalls.h"
#include "sciter/SciterText.h"

namespace zelvane::sciter::engine {
namespace {

struct Application {
    EngineOptions options;
    std::vector<std::string> arguments;
    DebugOutputCallback output = nullptr;
    void* outputParam = nullptr;
};

Application& application()
{
    static Application state;
    return state;
}

// Blocks of a megabyte or more (a fetched body, a picture on its way to a page) are mapped on
// their own and given back to the system as soon as they are freed. glibc would otherwise raise
// that threshold each time such a block is freed, so that the next ones come from its heap,
// whose freed memory stays with the process: fetching one large picture after another would
// then hold all of them at once.
void giveLargeBlocksBackWhenFreed()
{
    constexpr int LargeBlockBytes = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, LargeBlockBytes);
}

int runLoop()
{
    const WindowBackend* backend = loadedWindowBackend();
    if (backend == nullptr || !backend->hasMainWindow()) {
        engineMessage(OutputSeverity::Error, "The message loop has no main window to run for.");
        return 1;
    }
    backend->runMessageLoop();
    return 0;
}

}

int SciterExec(AppCommand command, int argc, const char* const* argv)
{
    switch (command) {
    case AppCommand::Init:
        // Kept for GTK, which starts with the first window.
        application().arguments.assign(argv, argv + argc);
        setWindowStartVariables();
        giveLargeBlocksBackWhenFreed();
        return 0;
    case AppCommand::Loop:
        return runLoop();
    case AppCommand::Shutdown:
        if (const WindowBackend* backend = loadedWindowBackend()) {
            backend->destroyAllWindows();
        }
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
    case EngineOption::SessionEndDescriptor:
        application().options.sessionEndDescriptor = static_cast<int>(value);
        return true;
    }
    return false;
}

void SciterSetupDebugOutput(WindowHandle, void* param, DebugOutputCallback callback)
{
    application().output = callback;
    application().outputParam = param;
}

const std::vector<std::string>& initArguments()
{
    return application().arguments;
}

const EngineOptions& engineOptions()
{
    return application().options;
}

void debugOutput(OutputSource source, OutputSeverity severity, std::string_view text)
{
    const Application& state = application();
    if (state.output == nullptr) {
        std::cerr << (source == OutputSource::Page ? "[page] " : "[engine] ") << text << std::endl;
        return;
    }
    const std::u16string wide = utf16FromUtf8(text);
    state.output(state.outputParam, source, severity, wide.data(), static_cast<std::uint32_t>(wide.size()));
}

}
