#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "zelvane/Engine/EngineHandle.h"
#include "zelvane/Launcher/LauncherFileInfo.h"
#include "zelvane/UI/ScriptAsset.h"

namespace zelvane {

// Global script object "NativeSelfUpdaterPage": keeps the launcher file information that the
// login page fetched, prepares the update folder ("/LauncherSelfUpdateDirectory"), hashes the
// downloaded files one at a time on a job thread, and starts the self-updater program.
//
// Script methods run on the main thread; the job thread touches only hashDone and hashResult,
// under hashMutex.
class NativeSelfUpdaterPage : public ScriptAsset {
public:
    explicit NativeSelfUpdaterPage(EngineHandle engine);
    // Joins the last hash job.
    ~NativeSelfUpdaterPage() override;

    const ScriptPassport* getPassport() override;

    // Replaces launcherFileInfo; throws the JSON library's errors for a malformed document.
    void setLauncherFileInfoJson(const std::u16string& text);
    std::u16string getLauncherFileInfoJson();
    bool isFileHashCalculationComplete();
    // "null" before any request, "{}" while a later job runs, {"fileHash": ...} or {"error": ...}.
    std::u16string getCalculatedFileHashJSON();
    // Hashes one file of the update folder on a job thread; a missing file, a folder, or a path
    // that is not plainly inside the update folder is answered at once with an "error" result.
    void startCalculatingFileHash(const std::u16string& fileRelativeURL);
    std::u16string getFileSaveDirectoryString();
    // Empties the update folder and creates the folders of the listed files. Refuses a
    // document with a file path that leaves the folder. Logs and returns false on failure.
    bool prepareSelfUpdateDirectory();
    // Copies "./self_update/ZelvaneLauncherUpdater.exe" to "./" and starts it detached. A failed
    // copy shows a warning box and ends the process; a failed start shows a box and logs.
    void startSelfUpdaterExecutable();

private:
    std::filesystem::path updateDirectory() const;
    void runFileHashJob(std::filesystem::path path);
    void joinHashThread();

    EngineHandle engine;
    LauncherFileInfo launcherFileInfo;
    std::mutex hashMutex;
    bool hashDone = false;
    nlohmann::json hashResult;
    std::shared_ptr<std::thread> hashThread;
};

}
