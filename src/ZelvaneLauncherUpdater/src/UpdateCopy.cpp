/*
 * Copies an update folder's regular files into an installation folder as one all-or-nothing
 * change. listUpdateFiles first resolves every entry into a sorted list of source and destination
 * paths, touching nothing. copyUpdateFiles then hands each file to a single InstallationChange,
 * which records the folders it creates and the files it places with their backups. On the first
 * failure, undo reverses those records newest first. After the last file, complete drops the
 * backups.
 */
#include "zelvane/LauncherUpdater/UpdateCopy.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace zelvane {

namespace fs = std::filesystem;

namespace {

// Names beside a destination file: the new file while it is written, and the
// replaced file until the whole update is in place.
constexpr const char* temporarySuffix = ".zelvane-update-new";
// A backup is the destination's own path plus this suffix, e.g. "bin/app" is kept as
// "bin/app.zelvane-update-old".
constexpr const char* backupSuffix = ".zelvane-update-old";

// entryPath is the path as walked, used for sorting and in failures; source is absolute;
// destination is the installation root joined with the entry's path relative to the update root.
struct UpdateFile {
    fs::path entryPath;
    fs::path source;
    fs::path destination;
};

// An empty backup means nothing stood at the destination, so undo removes the file instead of
// restoring one.
struct PlacedFile {
    fs::path destination;
    std::optional<fs::path> backup;
};

UpdateCopyFailure copyFailure(const fs::path& path, const std::error_code& error)
{
    return {UpdateCopyFailure::Step::CopyFile, path, error.message()};
}

fs::path withSuffix(fs::path file, const char* suffix)
{
    file += suffix;
    return file;
}

// symlink_status does not follow links, so a dangling link counts as present. Any error other than
// not-found also counts as present.
bool isMissing(const fs::path& path)
{
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() == fs::file_type::not_found;
}

std::optional<UpdateCopyFailure> addUpdateFile(const fs::directory_entry& entry, const fs::path& updateRoot,
    const fs::path& installationRoot, const std::string& skippedFileName, std::vector<UpdateFile>& files)
{
    std::error_code error;
    // status follows links, so a link to a file is copied as that file. A link to a folder reads
    // as a folder and is skipped here.
    const auto status = entry.status(error);
    if (error) {
        return copyFailure(entry.path(), error);
    }
    if (!fs::is_regular_file(status) || entry.path().filename() == skippedFileName) {
        return std::nullopt;
    }
    // Both roots are resolved the same way, so a dotted or relative update folder still gives a
    // clean relative path: root /u and entry /u/bin/x give bin/x.
    const auto canonicalEntry = fs::weakly_canonical(entry.path(), error);
    if (error) {
        return copyFailure(entry.path(), error);
    }
    const auto source = fs::absolute(entry.path(), error);
    if (error) {
        return copyFailure(entry.path(), error);
    }
    files.push_back({entry.path(), source, installationRoot / canonicalEntry.lexically_relative(updateRoot)});
    return std::nullopt;
}

// The whole update is listed before anything is touched, so an unreadable
// update fails without changing the installation. The list is sorted so that
// the files are placed in the same order on every file system.
std::optional<UpdateCopyFailure> listUpdateFiles(const fs::path& updateFolder, const fs::path& installationFolder,
    const std::string& skippedFileName, std::vector<UpdateFile>& files)
{
    std::error_code error;
    const auto updateRoot = fs::weakly_canonical(updateFolder, error);
    if (error) {
        return copyFailure(updateFolder, error);
    }
    // Only the update side is made canonical; the installation path is made absolute and
    // normalized lexically, with any links in it kept.
    const auto installationRoot = fs::absolute(installationFolder, error).lexically_normal();
    if (error) {
        return copyFailure(installationFolder, error);
    }
    // Names the entry last reached, or the update folder itself when opening it failed.
    fs::path concerned = updateFolder;
    for (fs::recursive_directory_iterator walk(updateFolder, error);
         !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        concerned = walk->path();
        if (auto failure = addUpdateFile(*walk, updateRoot, installationRoot, skippedFileName, files)) {
            return failure;
        }
    }
    if (error) {
        return copyFailure(concerned, error);
    }
    std::sort(files.begin(), files.end(),
        [](const UpdateFile& left, const UpdateFile& right) { return left.entryPath < right.entryPath; });
    return std::nullopt;
}

// The changes made to the installation so far, so that they can be undone.
class InstallationChange {
public:
    // overwrite_existing lets a temporary left by an earlier run be replaced. placedFiles grows
    // only after a successful rename, so undo touches only files that were fully placed.
    std::optional<UpdateCopyFailure> place(const UpdateFile& file)
    {
        const auto folder = file.destination.parent_path();
        if (const auto error = createFolders(folder)) {
            return UpdateCopyFailure{UpdateCopyFailure::Step::CreateFolder, folder, error.message()};
        }
        const auto temporary = withSuffix(file.destination, temporarySuffix);
        std::error_code error;
        fs::copy_file(file.source, temporary, fs::copy_options::overwrite_existing, error);
        if (!error) {
            error = moveIntoPlace(temporary, file.destination);
        }
        if (error) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return copyFailure(file.entryPath, error);
        }
        return std::nullopt;
    }

    // Removal errors are ignored, so a backup that cannot be removed stays on disk.
    void complete()
    {
        std::error_code ignored;
        for (const auto& placed : placedFiles) {
            if (placed.backup) {
                fs::remove(*placed.backup, ignored);
            }
        }
    }

    void undo()
    {
        std::error_code ignored;
        // Newest first, so each destination is restored in the reverse of the order it was
        // changed.
        for (auto placed = placedFiles.rbegin(); placed != placedFiles.rend(); ++placed) {
            if (placed->backup) {
                fs::rename(*placed->backup, placed->destination, ignored);
            } else {
                fs::remove(placed->destination, ignored);
            }
        }
        // Deepest first; a folder that still holds something stays.
        for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder) {
            fs::remove(*folder, ignored);
        }
    }

private:
    std::error_code createFolders(const fs::path& folder)
    {
        std::vector<fs::path> missing;
        // Climbs until an existing ancestor or the root, where parent_path equals the path. For
        // /i/a/b with only /i present, missing holds /i/a/b then /i/a. These are appended
        // reversed, so undo's reverse walk removes b before a. They are recorded before
        // create_directories, so folders made by a failing call are still undone.
        for (auto path = folder; path != path.parent_path() && isMissing(path); path = path.parent_path()) {
            missing.push_back(path);
        }
        createdFolders.insert(createdFolders.end(), missing.rbegin(), missing.rend());
        std::error_code error;
        fs::create_directories(folder, error);
        return error;
    }

    // A replaced file is renamed aside, never overwritten, so that undo can
    // put it back; a folder in the way makes the rename fail.
    std::error_code moveIntoPlace(const fs::path& temporary, const fs::path& destination)
    {
        std::error_code error;
        std::optional<fs::path> backup;
        std::error_code ignored;
        const auto existing = fs::symlink_status(destination, ignored);
        // Only a non-folder is renamed aside; a folder is left for the final rename to fail on.
        if (fs::exists(existing) && !fs::is_directory(existing)) {
            backup = withSuffix(destination, backupSuffix);
            fs::rename(destination, *backup, error);
            if (error) {
                return error;
            }
        }
        fs::rename(temporary, destination, error);
        if (error) {
            if (backup) {
                // Puts the old file back under its name when the new one could not take its place.
                fs::rename(*backup, destination, ignored);
            }
            return error;
        }
        placedFiles.push_back({destination, backup});
        return {};
    }

    std::vector<fs::path> createdFolders;
    std::vector<PlacedFile> placedFiles;
};

}

std::optional<UpdateCopyFailure> copyUpdateFiles(
    const fs::path& updateFolder, const fs::path& installationFolder, const std::string& skippedFileName)
{
    std::vector<UpdateFile> files;
    if (auto failure = listUpdateFiles(updateFolder, installationFolder, skippedFileName, files)) {
        return failure;
    }
    InstallationChange change;
    for (const auto& file : files) {
        if (auto failure = change.place(file)) {
            change.undo();
            return failure;
        }
    }
    change.complete();
    return std::nullopt;
}

}
