#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Assets.h"
#include "Front.h"
#include "sciter/SciterApi.h"

// The engine is two libraries. The front, "libsciter.so", answers the table and holds all that
// a run without a window uses: values, atoms, global objects, archives, options and the script
// console's output. The window backend, "libsciter_webkit.so" beside it, holds GTK, WebKit and
// libsoup: the front loads it the first time a window is made, and the backend starts GTK then.
// These are the calls that each of them makes of the other.

namespace zelvane::sciter::engine {

inline constexpr const char* WindowBackendLibraryName = "libsciter_webkit.so";
// The backend tells its release (EngineRelease) through a call of this name, which keeps its
// name and form in every release, and the front takes the entry only of a backend of its own
// release: the tables between the two may differ from one release to the next. The entry's
// name is not the one of the releases before that check, whose fronts then find none.
inline constexpr const char* WindowBackendReleaseName = "SciterWindowBackendRelease";
inline constexpr const char* WindowBackendEntryName = "SciterWindowBackendEntry";

// The front's state, as the backend reaches it.
struct FrontServices {
    const EngineOptions* options;
    void (*debugOutput)(OutputSource source, OutputSeverity severity, std::string_view text);
    AssetHead* (*getGlobalAsset)(const char* name);
    bool (*callAssetMethod)(AssetHead* asset, const char* method, std::uint32_t argc, const Value* argv,
                            Value* result);
    AssetDescription (*describeAsset)(AssetHead* asset);
    std::vector<AssetDescription> (*describeGlobalAssets)();
    const std::vector<std::string>& (*startEnvironment)();
};

// The backend's calls: the table's window calls, and the message loop.
struct WindowBackend {
    WindowHandle (*createWindow)(std::uint32_t flags, const FrameRect* frame, AssetHead* windowAsset);
    void (*setCallback)(WindowHandle window, HostCallback callback, void* param);
    bool (*attachEventHandler)(WindowHandle window, ElementEventHandler handler, void* tag,
                               std::uint32_t subscription);
    bool (*dataReady)(WindowHandle window, const char16_t* uri, const unsigned char* data, std::uint32_t length);
    bool (*loadFile)(WindowHandle window, const char16_t* address);
    bool (*windowExec)(WindowHandle window, WindowCommand command, std::uintptr_t p1, std::uintptr_t p2);

    bool (*hasMainWindow)();
    // Runs GTK's main loop until the main window is gone; the end of the desktop session (the
    // session-end descriptor option) closes the windows meanwhile.
    void (*runMessageLoop)();
    void (*destroyAllWindows)();
};

using WindowBackendRelease = const char* (*)();

// The backend's entry: takes the front's services, starts GTK with the process arguments
// that SciterExec(Init) kept (GTK may take out the ones it knows), and answers the backend's calls.
using WindowBackendEntry = const WindowBackend* (*)(const FrontServices* front, int argc, char** argv);

}
