#pragma once

#include "WindowBackend.h"

// The table's window calls. Making the first window loads the window backend from the front's
// own folder; until then no window exists, so the other calls name none.

namespace zelvane::sciter::engine {

WindowHandle SciterCreateWindow(std::uint32_t flags, const FrameRect* frame, AssetHead* windowAsset);
void SciterSetCallback(WindowHandle window, HostCallback callback, void* param);
bool SciterWindowAttachEventHandler(WindowHandle window, ElementEventHandler handler, void* tag,
                                    std::uint32_t subscription);
bool SciterDataReady(WindowHandle window, const char16_t* uri, const unsigned char* data, std::uint32_t length);
bool SciterLoadFile(WindowHandle window, const char16_t* address);
bool SciterWindowExec(WindowHandle window, WindowCommand command, std::uintptr_t p1, std::uintptr_t p2);

// The backend once a window has loaded it, else null.
const WindowBackend* loadedWindowBackend();

}
