#pragma once

#include <cstdint>
#include <string_view>

#include "sciter/SciterApi.h"

namespace zelvane::sciter {

// The window class that a program's pages are shown in. The engine makes the window hidden;
// `bind` attaches the host callback and the element event handler once. By default the
// window answers every "this://app/..." address from the open archive (`SciterArchive`) and
// leaves element events to the engine.
class SciterWindow {
public:
    // `windowAsset`, when given, is shown to the window's pages as `Window.this.<class name>`.
    SciterWindow(std::uint32_t creationFlags, AssetHead* windowAsset);
    virtual ~SciterWindow();
    SciterWindow(const SciterWindow&) = delete;
    SciterWindow& operator=(const SciterWindow&) = delete;

    // 0 when the engine could not make the window, and once the engine has destroyed it.
    WindowHandle windowHandle() const { return handle; }
    bool isBound() const { return bound; }

    // Attaches the host callback and the element event handler, at most once; nothing when the
    // window is gone.
    void bind();
    bool loadFile(std::u16string_view address);
    bool setWindowState(WindowState state);

protected:
    virtual void onLoadData(const HostNotification& notification);
    virtual bool onElementEvent(const ElementEvent& event);
    // The engine closes the window once this returns.
    virtual void onPageFailed();

private:
    static void hostCallback(const HostNotification& notification, void* param);
    static bool elementEventHandler(void* tag, const ElementEvent& event);

    WindowHandle handle = 0;
    bool bound = false;
};

}
