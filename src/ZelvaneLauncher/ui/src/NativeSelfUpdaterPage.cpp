/*
 * Backs the self-updater page. It keeps the launcher file information that the page sends, hashes
 * downloaded files on a background thread, clears and rebuilds the update folder, and copies and
 * starts the updater program. The hash job and the script's polling share hashDone and hashResult
 * under hashMutex: the page starts a job, polls isFileHashCalculationComplete, then reads the
 * result. Every file path from the file information passes isInsideUpdateDirectory before it is
 * joined to the update folder, which is resolved from a virtual path.
 */
#include "zelvane/UI/NativeSelfUpdaterPage.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "sciter/SciterText.h"
#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/FileSystem/RegularFile.h"
#include "zelvane/Logging/FlushLogAndExit.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/UI/ScriptMethod.h"
#include "zelvane/Utility/MessageBox.h"
#include "zelvane/Utility/Process.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* updateDirectoryVirtualPath = "/LauncherSelfUpdateDirectory";
constexpr const char* updaterSource = "./self_update/ZelvaneLauncherUpdater.exe";
constexpr const char* updaterTarget = "./ZelvaneLauncherUpdater.exe";
constexpr const char* pathLeavesFolderText = "File path leaves the update folder: ";

// A file path from the launcher file information stays inside the folder it is joined to
// when it is not empty, not rooted and has no ".." element. "/" and "\" both separate
// elements: the page saves files with backslashes turned into slashes.
bool isInsideUpdateDirectory(const std::string& fileRelativeURL)
{
    // Rejects empty paths, paths starting with either separator, and any path in which
    // std::filesystem finds a root.
    if (fileRelativeURL.empty() || fileRelativeURL.front() == '/' || fileRelativeURL.front() == '\\' ||
        fs::path(fileRelativeURL).has_root_path()) {
        return false;
    }
    size_t begin = 0;
    // Walks each element between separators, including an empty last one. For example, "a/../b"
    // checks "a", then finds ".." and returns false, while "a/..b" passes because "..b" is not
    // "..".
    while (begin <= fileRelativeURL.size()) {
        const size_t end = std::min(fileRelativeURL.find_first_of("/\\", begin), fileRelativeURL.size());
        if (fileRelativeURL.compare(begin, end - begin, "..") == 0) {
            return false;
        }
        // On the last element end equals the size, so begin moves past the size and the loop
        // stops.
        begin = end + 1;
    }
    return true;
}

std::u16string scriptText(const std::string& text)
{
    return sciter::utf16FromUtf8(text);
}

}

NativeSelfUpdaterPage::NativeSelfUpdaterPage(EngineHandle engine) : engine(std::move(engine)) {}

NativeSelfUpdaterPage::~NativeSelfUpdaterPage()
{
    // Joining a running hash job here means it can no longer write to this object's members once
    // the object is gone.
    joinHashThread();
}

const ScriptPassport* NativeSelfUpdaterPage::getPassport()
{
    static const std::array methods{
        scriptMethod<&NativeSelfUpdaterPage::setLauncherFileInfoJson>("setLauncherFileInfoJson"),
        scriptMethod<&NativeSelfUpdaterPage::getLauncherFileInfoJson>("getLauncherFileInfoJson"),
        scriptMethod<&NativeSelfUpdaterPage::isFileHashCalculationComplete>("isFileHashCalculationComplete"),
        scriptMethod<&NativeSelfUpdaterPage::getCalculatedFileHashJSON>("getCalculatedFileHashJSON"),
        scriptMethod<&NativeSelfUpdaterPage::startCalculatingFileHash>("startCalculatingFileHash"),
        scriptMethod<&NativeSelfUpdaterPage::getFileSaveDirectoryString>("getFileSaveDirectoryString"),
        scriptMethod<&NativeSelfUpdaterPage::prepareSelfUpdateDirectory>("prepareSelfUpdateDirectory"),
        scriptMethod<&NativeSelfUpdaterPage::startSelfUpdaterExecutable>("startSelfUpdaterExecutable"),
    };
    static ScriptPassport passport = makeScriptPassport(methods);
    return withClassName(passport, "NativeSelfUpdaterPage");
}

void NativeSelfUpdaterPage::setLauncherFileInfoJson(const std::u16string& text)
{
    // Both nlohmann calls throw on bad input: parse on malformed JSON, and get_to on a shape the
    // file information type cannot read.
    nlohmann::json::parse(sciter::utf8FromUtf16(text)).get_to(launcherFileInfo);
}

std::u16string NativeSelfUpdaterPage::getLauncherFileInfoJson()
{
    return scriptText(nlohmann::json(launcherFileInfo).dump());
}

bool NativeSelfUpdaterPage::isFileHashCalculationComplete()
{
    std::lock_guard lock(hashMutex);
    // Becomes true once a job has stored its result or startCalculatingFileHash has failed early;
    // the script polls this before reading the result.
    return hashDone;
}

std::u16string NativeSelfUpdaterPage::getCalculatedFileHashJSON()
{
    std::lock_guard lock(hashMutex);
    // Dumped under the lock, so the text never mixes with a job that is writing at the same time.
    return scriptText(hashResult.dump());
}

void NativeSelfUpdaterPage::startCalculatingFileHash(const std::u16string& fileRelativeURL)
{
    // A job that still runs needs hashMutex to store its result, so it is joined before the
    // lock is taken; joining it also keeps its late result out of this request's.
    joinHashThread();
    std::lock_guard lock(hashMutex);
    // The result state is reset before the path is checked, so a poll sees either false or this
    // request's outcome.
    hashDone = false;
    const std::string relative = sciter::utf8FromUtf16(fileRelativeURL);
    hashResult.clear();
    if (!isInsideUpdateDirectory(relative)) {
        hashDone = true;
        hashResult["error"] = pathLeavesFolderText + relative;
        return;
    }
    // The relative path is joined to the resolved update folder only after the check above has
    // passed.
    const fs::path path = updateDirectory() / relative;
    if (fs::is_regular_file(fs::status(path))) {
        // The job gets its own copy of the path and writes back through this. It may wait on
        // hashMutex until this method returns and releases the lock.
        hashThread = std::make_shared<std::thread>(&NativeSelfUpdaterPage::runFileHashJob, this, path);
        return;
    }
    // A missing file and a non-regular one both end here without a job, and the error text carries
    // the full path.
    hashDone = true;
    hashResult["error"] = "Downloaded file does not exist. " + path.string();
}

void NativeSelfUpdaterPage::runFileHashJob(fs::path path)
{
    std::optional<std::string> checksum;
    std::string failure;
    try {
        // The hash is computed without holding the lock, so polling is not blocked meanwhile; an
        // exception becomes the error text.
        checksum = calculateFileHash(path);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    std::lock_guard lock(hashMutex);
    if (checksum) {
        hashResult["fileHash"] = *checksum;
    } else {
        hashResult["error"] = "Unable to hash downloaded file. " + failure;
    }
    hashDone = true;
}

void NativeSelfUpdaterPage::joinHashThread()
{
    // hashThread is empty before the first job, and joinable is false after a join, so repeated
    // calls only wait once.
    if (hashThread && hashThread->joinable()) {
        hashThread->join();
    }
}

std::u16string NativeSelfUpdaterPage::getFileSaveDirectoryString()
{
    return scriptText(updateDirectory().string());
}

bool NativeSelfUpdaterPage::prepareSelfUpdateDirectory()
{
    const fs::path dir = updateDirectory();
    auto* logger = engine.getManager<Logger>();
    // Each message format has two {} slots, filled with the folder path and then the reason.
    const auto logError = [&](const char* text, const std::string& reason) {
        logger->log(SourceLocation::current(), LogLevel::Error, false, "ZelvaneLauncher",
                    fmt::format(fmt::runtime(text), dir.string(), reason));
    };
    // Every entry is checked before anything is removed, so one bad path leaves the existing
    // folder untouched.
    for (const auto& entry : launcherFileInfo.files) {
        if (!isInsideUpdateDirectory(entry.fileRelativeURL)) {
            logError("Unable to create self update directory: {}. {}.",
                     pathLeavesFolderText + entry.fileRelativeURL);
            return false;
        }
    }

    std::error_code removeError;
    // Removes the whole folder, including files from an earlier update; a folder that does not
    // exist is not an error for remove_all.
    fs::remove_all(dir, removeError);
    if (removeError) {
        logError("Unable to remove self update directory: {}. {}.", removeError.message());
        return false;
    }

    std::error_code firstCreateError;
    fs::create_directory(dir, firstCreateError);
    for (const auto& entry : launcherFileInfo.files) {
        std::error_code createError;
        // For "bin/a.dll" this creates dir/bin; for a top-level file the parent is dir itself,
        // which already exists.
        fs::create_directories((dir / entry.fileRelativeURL).parent_path(), createError);
        // Only the first failure, counting the folder's own creation, is kept for the log, but
        // every entry is still attempted.
        if (createError && !firstCreateError) {
            firstCreateError = createError;
        }
    }
    if (firstCreateError) {
        logError("Unable to create self update directory: {}. {}.", firstCreateError.message());
        return false;
    }
    return true;
}

void NativeSelfUpdaterPage::startSelfUpdaterExecutable()
{
    // A source that is not a regular file fails the copy rather than leave an older updater in
    // place to be started. The copy replaces the old updater whole, with the source's mode, so
    // a kill or a full disk meanwhile leaves the old one as it was.
    RegularFileContent updater;
    // Both calls signal failure with a true value, and the write is tried only when the read has
    // succeeded. Either failure shows a box and then calls flushLogAndExit.
    if (readRegularFile(updaterSource, updater) ||
        writeFileAtomically(updaterTarget, updater.content, {.mode = updater.mode})) {
        showWarningMessageBox(
            "Error: Unable to copy ZelvaneLauncherUpdater.exe from ./self_update directory. Aborting application.",
            "Zelvane Launcher");
        flushLogAndExit();
    }

    // If the target is not a regular file, nothing is started and the call returns quietly.
    if (!fs::is_regular_file(fs::status(updaterTarget))) {
        return;
    }
    // Started with no arguments and detached from the launcher's console.
    const auto started = createProcess(updaterTarget, "", DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT);
    // A failed start is shown and logged, and this method then returns without calling
    // flushLogAndExit, unlike a failed copy.
    if (!started.error.empty()) {
        showWarningMessageBox("Error: Unable to launch ZelvaneLauncherUpdater.exe." + started.error, "ZelvaneLauncher");
        engine.getManager<Logger>()->log(
            SourceLocation::current(), LogLevel::Error, false, "Zelvane::LauncherUpdater",
            "Unable to launch ZelvaneLauncherUpdater.exe." + started.error + ". Aborting application.");
    }
}

fs::path NativeSelfUpdaterPage::updateDirectory() const
{
    // Resolved anew from the virtual path on every call.
    return engine.getManager<VirtualFileSystemManager>()->resolvePath(updateDirectoryVirtualPath);
}

}
