/*
 * Loads the window backend library and passes the table's window calls on to it. Only
 * SciterCreateWindow loads the backend, through windowBackend, and it tries at most once:
 * backendSlot records the attempt and the result. The other calls read the slot through
 * loadedWindowBackend without loading. Until a create has loaded a backend, they do nothing or
 * answer false. loadBackend finds the library beside the front, checks its release, then hands the
 * backend the front's services and the kept process arguments through its entry.
 */
#include "WindowCalls.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Application.h"
#include "EngineRelease.h"

namespace zelvane::sciter::engine {
namespace {

// dladdr on the address of a function in this library gives the path of the shared object that
// holds it, which is the front itself. When dladdr fails the path is empty, and the library path
// then becomes the bare file name, which dlopen looks up along its usual search path.
std::filesystem::path frontFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&frontFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

// Why the backend at `handle` is not of the front's release, or nothing when it is.
std::optional<std::string> releaseMismatch(void* handle, const std::filesystem::path& library)
{
    // A backend that exports no release call is taken to be from before this check.
    auto release = reinterpret_cast<WindowBackendRelease>(dlsym(handle, WindowBackendReleaseName));
    const std::string own = "the engine's release " + std::string(EngineRelease);
    if (release == nullptr) {
        return "The window backend " + library.string() + " tells no release: it is older than " + own + ".";
    }
    // The backend's string is copied before comparing. The comparison is by text, so two releases
    // must match character for character.
    const std::string backendRelease = release();
    if (backendRelease != EngineRelease) {
        return "The window backend " + library.string() + " is of release " + backendRelease + ", not of " + own +
               ".";
    }
    return std::nullopt;
}

const WindowBackend* loadBackend()
{
    // Static, so the pointer handed to the backend's entry stays valid after loadBackend returns,
    // for as long as the backend keeps it.
    static const FrontServices services{&engineOptions(),      &debugOutput,   &SciterGetGlobalAsset,
                                        &SciterCallAssetMethod, &describeAsset, &describeGlobalAssets,
                                        &startEnvironment};
    const std::filesystem::path library = frontFolder() / WindowBackendLibraryName;
    // RTLD_NOW resolves every symbol at load time, so a backend that lacks one fails here and not
    // at a later call. RTLD_LOCAL keeps its symbols out of the global namespace.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        engineMessage(OutputSeverity::Error,
                      "Unable to load the window backend " + library.string() + ": " + dlerror());
        return nullptr;
    }
    if (const auto mismatch = releaseMismatch(handle, library)) {
        engineMessage(OutputSeverity::Error, *mismatch + " No window is made.");
        return nullptr;
    }
    auto entry = reinterpret_cast<WindowBackendEntry>(dlsym(handle, WindowBackendEntryName));
    if (entry == nullptr) {
        engineMessage(OutputSeverity::Error,
                      "The window backend " + library.string() + " has no entry " + WindowBackendEntryName + ".");
        return nullptr;
    }
    // GTK may take out the arguments it knows: it gets pointers into a copy of its own.
    std::vector<std::string> arguments = initArguments();
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    // argv ends with a null pointer as usual, and argc does not count it.
    pointers.push_back(nullptr);
    return entry(&services, static_cast<int>(arguments.size()), pointers.data());
}

// Loaded once; a backend that could not be loaded is not tried again.
struct BackendSlot {
    // Set before the load is tried. A load that fails therefore leaves backend null for good, and
    // later window calls fail quietly instead of logging the same error again.
    bool tried = false;
    const WindowBackend* backend = nullptr;
};

BackendSlot& backendSlot()
{
    static BackendSlot slot;
    return slot;
}

// Only this path loads. Every caller other than SciterCreateWindow goes through
// loadedWindowBackend.
const WindowBackend* windowBackend()
{
    BackendSlot& slot = backendSlot();
    if (!slot.tried) {
        slot.tried = true;
        slot.backend = loadBackend();
    }
    return slot.backend;
}

}

WindowHandle SciterCreateWindow(std::uint32_t flags, const FrameRect* frame, AssetHead* windowAsset)
{
    const WindowBackend* backend = windowBackend();
    // Handle 0 tells the caller that no window was made.
    return backend == nullptr ? 0 : backend->createWindow(flags, frame, windowAsset);
}

void SciterSetCallback(WindowHandle window, HostCallback callback, void* param)
{
    // This does not load the backend: before any window exists, a callback set here is dropped.
    if (const WindowBackend* backend = loadedWindowBackend()) {
        backend->setCallback(window, callback, param);
    }
}

bool SciterWindowAttachEventHandler(WindowHandle window, ElementEventHandler handler, void* tag,
                                    std::uint32_t subscription)
{
    const WindowBackend* backend = loadedWindowBackend();
    return backend != nullptr && backend->attachEventHandler(window, handler, tag, subscription);
}

bool SciterDataReady(WindowHandle window, const char16_t* uri, const unsigned char* data, std::uint32_t length)
{
    const WindowBackend* backend = loadedWindowBackend();
    return backend != nullptr && backend->dataReady(window, uri, data, length);
}

bool SciterLoadFile(WindowHandle window, const char16_t* address)
{
    const WindowBackend* backend = loadedWindowBackend();
    return backend != nullptr && backend->loadFile(window, address);
}

bool SciterWindowExec(WindowHandle window, WindowCommand command, std::uintptr_t p1, std::uintptr_t p2)
{
    const WindowBackend* backend = loadedWindowBackend();
    return backend != nullptr && backend->windowExec(window, command, p1, p2);
}

// Reads the slot only. It is null both before the first create and after a load that failed.
const WindowBackend* loadedWindowBackend()
{
    return backendSlot().backend;
}

}
