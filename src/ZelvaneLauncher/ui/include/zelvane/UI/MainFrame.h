#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "sciter/SciterWindow.h"
#include "zelvane/Engine/EngineHandle.h"
#include "zelvane/UI/ScriptAsset.h"

namespace zelvane {

// The launcher's one window, and at the same time the script object `Window.this.MainFrame`
// through which a page loads another page, resolves virtual paths, reads the launcher version,
// shows the window and closes it. Reference counted like every script object: the engine's
// window keeps one reference until the window is gone.
// The script object comes first among the bases: the engine takes its reference to it while the
// window is being made.
class MainFrame : public ScriptAsset, public sciter::SciterWindow {
public:
    MainFrame(EngineHandle handle, unsigned creationFlags, bool hotReloadEnabled);

    const ScriptPassport* getPassport() override;

    void shutdown();
    std::u16string getLauncherVersion();
    std::u16string getVFSPath(const std::u16string& virtualPath);
    bool isHotReloadButtonEnabled();
    bool load_LoginPage();
    bool load_GamePage();
    bool load_SettingsPage();
    bool load_SelfUpdaterPage();
    void show();

protected:
    // A page that lost its web process a second time ends the launcher as a fatal error does:
    // the box, then the record, then the end without a shutdown.
    void onPageFailed() override;

private:
    bool loadPage(std::string_view virtualPath);

    EngineHandle engine;
    bool hotReloadEnabled;
};

}
