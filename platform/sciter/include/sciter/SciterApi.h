#pragma once

#include <cstdint>

#include "sciter/SciterTypes.h"

// The engine library's function table. The program reaches the engine only through it:
// `SAPI()` loads the library "libsciter.so" from the program's own folder on its first call
// and ends the process with exit code -1 when the library or its entry "SciterAPI" is missing.

namespace zelvane::sciter {

using WindowHandle = std::uint64_t;  // 0 names no window
using ArchiveHandle = std::uint64_t; // 0 names no archive

enum class AppCommand : std::uint32_t {
    Loop = 1,     // runs the message loop until the main window is gone; answers the loop's result
    Init = 2,     // takes the process command line; a display is not needed until a window is made
    Shutdown = 3, // releases the global objects
};

// Options for all windows (window handle 0).
enum class EngineOption : std::uint32_t {
    ScriptRuntimeFeatures = 8, // a mix of the ScriptRuntimeFeature bits
    PxAsDip = 16,              // 1: CSS pixels are device-independent pixels
    // A file descriptor of the program's that becomes readable, and stays so, when the desktop
    // session ends for it (in its POSIX form: an ending signal). While the message loop runs,
    // every window then closes as its close button does, once no call of a page into the
    // program is in progress.
    SessionEndDescriptor = 0x1000,
};

namespace ScriptRuntimeFeature {
inline constexpr std::uintptr_t AllowFileIo = 1;   // the "@sys" file functions
inline constexpr std::uintptr_t AllowSocketIo = 2; // fetch
inline constexpr std::uintptr_t AllowEval = 4;     // eval and string code; refused without it
inline constexpr std::uintptr_t AllowSysInfo = 8;  // "@env" and the screen's geometry
}

namespace WindowFlag {
inline constexpr std::uint32_t TitleBar = 0x02;
inline constexpr std::uint32_t Resizeable = 0x04;
inline constexpr std::uint32_t Controls = 0x10; // minimise and maximise
inline constexpr std::uint32_t Main = 0x80;     // the loop ends when this window is gone
}

enum class WindowCommand : std::uint32_t {
    SetState = 1, // p1: a WindowState
};

enum class WindowState : std::uintptr_t {
    Closed = 0,
    Shown = 1,
};

// What the engine asks of the program through the window's host callback.
enum class HostNotificationCode : std::uint32_t {
    // The window needs the data of `uri`; the program answers with SciterDataReady before
    // returning, or the load of that address fails.
    LoadData = 1,
    // The window is gone; its handle names nothing from now on.
    WindowDestroyed = 2,
    // The window's page cannot go on: its web process was lost again after the page had come
    // back from an earlier loss. The window closes once the program has heard of it.
    PageFailed = 3,
};

struct HostNotification {
    HostNotificationCode code;
    WindowHandle window;
    const char16_t* uri; // LoadData only
};

using HostCallback = void (*)(const HostNotification& notification, void* param);

// What the engine tells the element event handler of a window.
enum class ElementEventCode : std::uint32_t {
    DocumentReady = 1,  // a page has been parsed and its scripts have started
    DocumentClosed = 2, // the page is being replaced or the window closes
};

namespace ElementEventGroup {
inline constexpr std::uint32_t Document = 0x1;
inline constexpr std::uint32_t All = 0xFFFFFFFF;
}

struct ElementEvent {
    ElementEventCode code;
    WindowHandle window;
    const char16_t* uri;
};

// Answers true when it handled the event.
using ElementEventHandler = bool (*)(void* tag, const ElementEvent& event);

// The engine's own messages (a page that cannot be loaded, no display), and the script
// console messages and script errors of every page.
enum class OutputSource : std::uint32_t {
    Engine = 0,
    Page = 1,
};

enum class OutputSeverity : std::uint32_t {
    Info = 0,
    Warning = 1,
    Error = 2,
};

using DebugOutputCallback = void (*)(void* param, OutputSource source, OutputSeverity severity,
                                     const char16_t* text, std::uint32_t length);

// Receives a name: used where the engine hands text back without the caller owning a buffer.
using NameReceiver = void (*)(const char* name, std::size_t length, void* param);

struct FrameRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

// Raised whenever the table or one of its callbacks changes its form.
inline constexpr std::uint32_t SciterApiVersion = 3;

struct SciterApi {
    std::uint32_t version; // SciterApiVersion

    int (*SciterExec)(AppCommand command, int argc, const char* const* argv);
    bool (*SciterSetOption)(WindowHandle window, EngineOption option, std::uintptr_t value);
    void (*SciterSetupDebugOutput)(WindowHandle window, void* param, DebugOutputCallback callback);

    // The archive's bytes must outlive it; an archive opened earlier is closed first.
    ArchiveHandle (*SciterOpenArchive)(const unsigned char* bytes, std::uint32_t length);
    // `path` is the member path; letter case does not matter. The data stay valid until the
    // archive is closed.
    bool (*SciterGetArchiveItem)(ArchiveHandle archive, const char16_t* path, const unsigned char** data,
                                 std::uint32_t* length);
    bool (*SciterCloseArchive)(ArchiveHandle archive);

    // Makes a hidden window. `frame` may be null (the page sizes the window); `windowAsset`,
    // when given, is the window's own script object, shown to its pages as
    // `Window.this.<class name>` and kept referenced until the window is gone.
    WindowHandle (*SciterCreateWindow)(std::uint32_t flags, const FrameRect* frame, AssetHead* windowAsset);
    void (*SciterSetCallback)(WindowHandle window, HostCallback callback, void* param);
    bool (*SciterWindowAttachEventHandler)(WindowHandle window, ElementEventHandler handler, void* tag,
                                           std::uint32_t subscription);
    bool (*SciterDataReady)(WindowHandle window, const char16_t* uri, const unsigned char* data, std::uint32_t length);
    bool (*SciterLoadFile)(WindowHandle window, const char16_t* address);
    bool (*SciterWindowExec)(WindowHandle window, WindowCommand command, std::uintptr_t p1, std::uintptr_t p2);

    Atom (*SciterAtomValue)(const char* name);
    bool (*SciterAtomNameCB)(Atom atom, NameReceiver receiver, void* param);
    bool (*SciterSetGlobalAsset)(AssetHead* asset);
    AssetHead* (*SciterGetGlobalAsset)(const char* name);
    bool (*SciterCallAssetMethod)(AssetHead* asset, const char* method, std::uint32_t argc, const Value* argv,
                                  Value* result);

    ValueResult (*ValueInit)(Value* value);
    ValueResult (*ValueClear)(Value* value);
    ValueResult (*ValueCopy)(Value* destination, const Value* source);
    ValueResult (*ValueTypeGet)(const Value* value, ValueType* type);
    ValueResult (*ValueToString)(Value* value);
    ValueResult (*ValueStringData)(const Value* value, const char16_t** chars, std::uint32_t* length);
    ValueResult (*ValueStringDataSet)(Value* value, const char16_t* chars, std::uint32_t length, StringKind kind);
    ValueResult (*ValueIntDataSet)(Value* value, std::int32_t data, ValueType type);
    ValueResult (*ValueIntData)(const Value* value, std::int32_t* data);
    ValueResult (*ValueFloatDataSet)(Value* value, double data);
    ValueResult (*ValueFloatData)(const Value* value, double* data);
};

// The table; see the top of this file.
const SciterApi* SAPI();

}

// The engine library's one entry.
extern "C" const zelvane::sciter::SciterApi* SciterAPI();
