#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "zelvane/Engine/EngineHandle.h"
#include "zelvane/Logging/LogTypes.h"
#include "zelvane/TorrentManager/TorrentManagerTypes.h"
#include "zelvane/UI/ScriptAsset.h"

namespace zelvane {

class LauncherManager;
class TorrentManager;

// Global script object "NativeGamePage": the game page's way to the game download (the
// TorrentManager session and the game's torrent), its status as JSON text, the crash reports
// of session and torrent errors, the fatal-error box and the start of the game client.
// Every method runs on the window thread; the TorrentManager guards its own state.
class NativeGamePage : public ScriptAsset {
public:
    // `launcherManager` is not owned and must outlive this object.
    NativeGamePage(EngineHandle engineHandle, LauncherManager* launcherManager);

    const ScriptPassport* getPassport() override;

    // Creates `installDir` (or ends the process when it cannot), starts the session and adds the
    // torrent of `fileManifest` the first time, and records the folder's absolute form in the
    // launcher settings on every call.
    void startTorrent(const std::u16string& fileManifest, const std::u16string& installDir);
    // {"errorSet":[...],"state":n}
    std::u16string getSessionInfoJSONString();
    // The twelve keys of the game's torrent record in byte order, without its error texts.
    std::u16string getTorrentInfoJSONString();
    // Creates one folder level (its parent must exist) and opens it to the local Users group.
    bool createInstallDirectory(const std::u16string& path);
    void showFatalErrorMessageBox(const std::u16string& message);
    // Applies the launcher settings to a running session; before the start nothing happens.
    void updateSettings();
    void forceRecheck();
    // Starts the game client detached with the token and the game-world server address; ends
    // the process when the token is empty or the client cannot be started.
    void launchKYGameClient(const std::u16string& sessionToken);
    void sendToSentryTorrentError();
    void sendToSentrySessionError();

    // The session options made from the current launcher settings.
    TorrentManagerOptions buildTorrentManagerOptions() const;

private:
    TorrentManager& torrentManager() const;
    [[noreturn]] void failFatally(const char* function, const std::string& boxText, const std::string& logText,
                                  std::source_location location = std::source_location::current());
    void logRecord(const char* function, LogLevel level, const std::string& message,
                   std::source_location location = std::source_location::current()) const;
    static SourceLocation logLocation(const char* function, std::source_location location);

    EngineHandle engineHandle;
    LauncherManager* launcherManager;
    // 0 names no torrent: ids start at 1.
    int64_t torrentId = 0;
    int32_t localPeerPort = -1;
};

}
