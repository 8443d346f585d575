/*
 * Maps each KnownFolder to a path under the XDG base and user folder rules, falls back to fixed
 * folders below home, and caches each answer on first use.
 */
#include "zelvane/VirtualFileSystem/KnownFolders.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include "zelvane/Assert.h"

namespace zelvane {

namespace {

using std::filesystem::path;

path homeFolder()
{
    // A set, non-empty HOME wins; otherwise the password database entry for the current user gives
    // home.
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    const passwd* entry = getpwuid(getuid());
    ZELVANE_ASSERT(entry && entry->pw_dir);
    return entry->pw_dir;
}

// An XDG base folder: the variable when it holds an absolute path, else the default below home.
path baseFolder(const char* variable, const char* defaultBelowHome)
{
    // A relative or unset value falls back, so XDG_DATA_HOME=data gives home/.local/share.
    if (const char* value = std::getenv(variable); value && path(value).is_absolute()) {
        return value;
    }
    return homeFolder() / defaultBelowHome;
}

// An XDG user folder from user-dirs.dirs (lines like XDG_DOCUMENTS_DIR="$HOME/Documents").
path userFolder(const std::string& key, const char* defaultBelowHome)
{
    std::ifstream file(baseFolder("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    const std::string prefix = key + "=\"";
    for (std::string line; std::getline(file, line);) {
        // Only lines of the form key="value" count; a missing file reads no lines and gives the
        // default.
        if (!line.starts_with(prefix) || !line.ends_with('"')) {
            continue;
        }
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.starts_with("$HOME")) {
            // Drops the five characters of "$HOME", so "$HOME/Documents" becomes home +
            // "/Documents".
            return homeFolder().string() + value.substr(5);
        }
        // A relative value is skipped and the search goes on with later lines.
        if (path(value).is_absolute()) {
            return value;
        }
    }
    return homeFolder() / defaultBelowHome;
}

path queryKnownFolder(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::LocalDocuments: return userFolder("XDG_DOCUMENTS_DIR", "Documents");
    case KnownFolder::LocalAppData: return baseFolder("XDG_DATA_HOME", ".local/share");
    case KnownFolder::LocalAppDataLow: return baseFolder("XDG_STATE_HOME", ".local/state");
    case KnownFolder::RoamingAppData: return baseFolder("XDG_CONFIG_HOME", ".config");
    case KnownFolder::UserProgramFiles: return homeFolder() / ".local/bin";
    // All three program-files folders share /opt.
    case KnownFolder::ProgramFilesX86:
    case KnownFolder::ProgramFilesX64:
    case KnownFolder::ProgramFiles: return "/opt";
    case KnownFolder::LocalPictures: return userFolder("XDG_PICTURES_DIR", "Pictures");
    case KnownFolder::Videos: return userFolder("XDG_VIDEOS_DIR", "Videos");
    case KnownFolder::SavedGames: return baseFolder("XDG_DATA_HOME", ".local/share") / "games";
    }
    ZELVANE_ASSERT(false);
    return {};
}

// Indexes up to SavedGames, one slot per folder in the caches below.
constexpr size_t knownFolderCount = static_cast<size_t>(KnownFolder::SavedGames) + 1;

}

path cachedKnownFolder(KnownFolder folder)
{
    const auto index = static_cast<size_t>(folder);
    // An out-of-range value asserts and yields an empty path without touching the caches.
    if (index >= knownFolderCount) {
        ZELVANE_ASSERT(false);
        return {};
    }
    // One cache a folder, each filled once, on its first use.
    static std::array<std::once_flag, knownFolderCount> filled;
    static std::array<path, knownFolderCount> folders;
    // call_once per slot lets different folders fill at the same time, while a second caller for
    // the same folder waits for the first lookup.
    std::call_once(filled[index], [&] { folders[index] = queryKnownFolder(folder); });
    return folders[index];
}

}
