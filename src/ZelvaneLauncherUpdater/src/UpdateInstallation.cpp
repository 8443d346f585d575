#include "zelvane/LauncherUpdater/UpdateInstallation.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "UpdateJournal.h"
#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/FileSystem/RegularFile.h"

namespace zelvane {

namespace fs = std::filesystem;

namespace {

using State = UpdateJournal::State;

constexpr const char* journalFileName = "self_update_journal.txt";
// The name beside a replaced file that keeps its old bytes until the whole
// update is in place.
constexpr const char* backupSuffix = ".zelvane-update-old";
constexpr const char* notRegularEntryMessage = "Not a regular file or folder";
constexpr const char* notJournalMessage = "Not an update journal";

// The update as listed before anything is touched: the journal to write and,
// for each of its files, the update entry it is copied from.
struct UpdatePlan {
    UpdateJournal journal;
    std::vector<fs::path> entries;
};

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

UpdateCopyFailure copyFailure(const fs::path& path, const std::string& message)
{
    return {UpdateCopyFailure::Step::CopyFile, path, message};
}

UpdateCopyFailure copyFailure(const fs::path& path, const std::error_code& error)
{
    return copyFailure(path, error.message());
}

fs::path backupOf(fs::path destination)
{
    destination += backupSuffix;
    return destination;
}

// True for anything at `path`, a dangling link too.
bool isPresent(const fs::path& path)
{
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// Every folder whose entries the update changes: the folders of its files and
// those that hold the folders it creates.
std::set<fs::path> changedFolders(const fs::path& root, const UpdateJournal& journal)
{
    std::set<fs::path> folders;
    for (const auto& file : journal.files) {
        folders.insert((root / file.path).parent_path());
    }
    for (const auto& folder : journal.createdFolders) {
        folders.insert((root / folder).parent_path());
    }
    return folders;
}

// The first folder that could not be flushed, with its error.
std::optional<std::pair<fs::path, std::error_code>> flushFolders(const fs::path& root, const UpdateJournal& journal)
{
    for (const auto& folder : changedFolders(root, journal)) {
        if (const auto error = flushFolder(folder)) {
            return std::pair{folder, error};
        }
    }
    return std::nullopt;
}

// Puts the old bytes back. When the destination still is the backup's own file
// (the run ended between the link and the rename), rename does nothing and the
// spare name is dropped; a backup that cannot be put back stays.
void restoreBackup(const fs::path& destination)
{
    const auto backup = backupOf(destination);
    if (::rename(backup.c_str(), destination.c_str()) == 0) {
        ::unlink(backup.c_str());
    }
}

class UpdateLister {
public:
    UpdateLister(const fs::path& updateFolder, const fs::path& installationRoot, const std::string& skippedFileName,
        const fs::path& firstFile)
        : updateFolder(updateFolder)
        , installationRoot(installationRoot)
        , skippedFileName(skippedFileName)
        , firstFile(firstFile)
    {
    }

    // The whole update is listed and checked against the installation before
    // anything is touched, in the same order on every file system: the first
    // file, then the others by path.
    std::optional<UpdateCopyFailure> list(UpdatePlan& plan)
    {
        std::vector<std::pair<fs::path, fs::path>> files; // relative path, entry
        if (auto failure = walk(files)) {
            return failure;
        }
        std::sort(files.begin(), files.end());
        std::stable_partition(
            files.begin(), files.end(), [this](const auto& file) { return file.first == firstFile; });
        for (const auto& [relative, entry] : files) {
            if (auto failure = addFile(relative, entry, plan)) {
                return failure;
            }
        }
        plan.journal.createdFolders.assign(missingFolders.begin(), missingFolders.end());
        return std::nullopt;
    }

private:
    // Symbolic links are never followed: a destination is the entry's own path
    // below the update folder, and any entry but a regular file or a folder
    // stops the update.
    std::optional<UpdateCopyFailure> walk(std::vector<std::pair<fs::path, fs::path>>& files) const
    {
        std::error_code error;
        fs::path concerned = updateFolder;
        for (fs::recursive_directory_iterator walk(updateFolder, error);
             !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            concerned = walk->path();
            const auto type = walk->symlink_status(error).type();
            if (error) {
                return copyFailure(concerned, error);
            }
            if (type == fs::file_type::regular) {
                if (concerned.filename() != skippedFileName) {
                    files.emplace_back(concerned.lexically_relative(updateFolder), concerned);
                }
            } else if (type != fs::file_type::directory) {
                return copyFailure(concerned, notRegularEntryMessage);
            }
        }
        if (error) {
            return copyFailure(concerned, error);
        }
        return std::nullopt;
    }

    std::optional<UpdateCopyFailure> addFile(const fs::path& relative, const fs::path& entry, UpdatePlan& plan)
    {
        const auto destination = installationRoot / relative;
        if (auto failure = checkFolders(relative)) {
            return failure;
        }
        // Whatever else is there (a link too) is replaced by the rename and kept as the backup.
        std::error_code error;
        const auto type = fs::symlink_status(destination, error).type();
        if (type == fs::file_type::directory) {
            return copyFailure(entry, std::make_error_code(std::errc::is_a_directory));
        }
        if (error && type != fs::file_type::not_found) {
            return copyFailure(entry, error);
        }
        plan.journal.files.push_back({relative, type != fs::file_type::not_found});
        plan.entries.push_back(entry);
        return std::nullopt;
    }

    // The folders on the way to a destination exist (links to folders in the
    // installation are followed) or are noted to be created.
    std::optional<UpdateCopyFailure> checkFolders(const fs::path& relative)
    {
        fs::path folder;
        for (auto element = relative.begin(); std::next(element) != relative.end(); ++element) {
            folder /= *element;
            std::error_code error;
            const auto status = fs::status(installationRoot / folder, error);
            if (status.type() == fs::file_type::not_found) {
                missingFolders.insert(folder);
            } else if (!fs::is_directory(status)) {
                const auto parent = (installationRoot / relative).parent_path();
                return UpdateCopyFailure{UpdateCopyFailure::Step::CreateFolder, parent,
                    (error ? error : std::make_error_code(std::errc::not_a_directory)).message()};
            }
        }
        return std::nullopt;
    }

    const fs::path& updateFolder;
    const fs::path& installationRoot;
    const std::string& skippedFileName;
    const fs::path& firstFile;
    // Sorted, so that every folder comes after its parent.
    std::set<fs::path> missingFolders;
};

fs::path absoluteFolder(const fs::path& folder)
{
    std::error_code error;
    const auto absolute = fs::absolute(folder, error);
    return (error ? folder : absolute).lexically_normal();
}

fs::path journalPath(const fs::path& root)
{
    return root / journalFileName;
}

void removeJournal(const fs::path& root)
{
    ::unlink(journalPath(root).c_str());
}

std::optional<UpdateCopyFailure> readJournal(const fs::path& root, std::optional<UpdateJournal>& journal)
{
    removeAtomicWriteTemporaries(journalPath(root));
    if (!isPresent(journalPath(root))) {
        return std::nullopt;
    }
    RegularFileContent file;
    if (const auto error = readRegularFile(journalPath(root), file)) {
        return copyFailure(journalPath(root), error);
    }
    journal = parseUpdateJournal(file.content);
    if (!journal) {
        return copyFailure(journalPath(root), notJournalMessage);
    }
    return std::nullopt;
}

std::optional<UpdateCopyFailure> writeJournal(const fs::path& root, const UpdateJournal& journal)
{
    if (const auto failure = writeFileAtomically(journalPath(root), formatUpdateJournal(journal))) {
        return copyFailure(journalPath(root), failure->code);
    }
    return std::nullopt;
}

void removeBackups(const fs::path& root, const UpdateJournal& journal)
{
    for (const auto& file : journal.files) {
        ::unlink(backupOf(root / file.path).c_str());
    }
}

// Every destination gets its old bytes back (or goes, when the update added
// it), then the created folders go, deepest first; a folder that holds
// something stays. Running it again after it was cut short changes nothing more.
void rollBack(const fs::path& root, const UpdateJournal& journal)
{
    std::error_code ignored;
    for (auto file = journal.files.rbegin(); file != journal.files.rend(); ++file) {
        const auto destination = root / file->path;
        removeAtomicWriteTemporaries(destination);
        if (file->replacesExisting) {
            restoreBackup(destination);
        } else {
            fs::remove(destination, ignored);
        }
    }
    for (auto folder = journal.createdFolders.rbegin(); folder != journal.createdFolders.rend(); ++folder) {
        fs::remove(root / *folder, ignored);
    }
    flushFolders(root, journal);
}

// The old bytes get a second name first, unless a run cut short gave them one
// already; then the new file, written whole under a temporary name and flushed,
// replaces the destination in one rename.
std::optional<UpdateCopyFailure> place(const fs::path& root, const fs::path& entry, const UpdateJournal::File& file)
{
    const auto destination = root / file.path;
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error) {
        return UpdateCopyFailure{UpdateCopyFailure::Step::CreateFolder, destination.parent_path(), error.message()};
    }
    RegularFileContent source;
    if ((error = readRegularFile(entry, source))) {
        return copyFailure(entry, error);
    }
    const auto backup = backupOf(destination);
    if (file.replacesExisting && !isPresent(backup) && ::link(destination.c_str(), backup.c_str()) != 0) {
        return copyFailure(entry, lastError());
    }
    if (const auto failure = writeFileAtomically(destination, source.content, {.mode = source.mode})) {
        return copyFailure(entry, failure->code);
    }
    return std::nullopt;
}

std::optional<UpdateCopyFailure> placeFiles(const fs::path& root, const UpdatePlan& plan)
{
    for (size_t i = 0; i < plan.entries.size(); ++i) {
        if (auto failure = place(root, plan.entries[i], plan.journal.files[i])) {
            return failure;
        }
    }
    return std::nullopt;
}

// Puts every file of the plan in place and flushes the folders, then records
// the update installed; a failure on the way rolls everything back and removes
// the journal.
std::optional<UpdateCopyFailure> installPlan(const fs::path& root, UpdatePlan& plan)
{
    auto failure = placeFiles(root, plan);
    if (!failure) {
        if (const auto folder = flushFolders(root, plan.journal)) {
            failure = copyFailure(folder->first, folder->second);
        }
    }
    if (!failure) {
        plan.journal.state = State::Installed;
        failure = writeJournal(root, plan.journal);
    }
    if (failure) {
        rollBack(root, plan.journal);
        removeJournal(root);
        return failure;
    }
    removeBackups(root, plan.journal);
    return std::nullopt;
}

// Lists the update, records it in the journal and installs it.
std::optional<UpdateCopyFailure> copyUpdate(const fs::path& updateFolder, const fs::path& root,
    const std::string& skippedFileName, const fs::path& firstFile)
{
    UpdatePlan plan;
    if (auto failure = UpdateLister(updateFolder, root, skippedFileName, firstFile).list(plan)) {
        return failure;
    }
    // Backup names left by an earlier program; from here on every one is this run's.
    removeBackups(root, plan.journal);
    if (auto failure = writeJournal(root, plan.journal)) {
        return failure;
    }
    return installPlan(root, plan);
}

// Takes what the journal of a copy cut short recorded (which files replace one
// and the folders made) into the plan listed now, when the update folder still
// holds exactly the files of that copy.
bool takeRecordedPlan(UpdatePlan& plan, const UpdateJournal& journal)
{
    std::map<fs::path, bool> replacesExisting;
    for (const auto& file : journal.files) {
        replacesExisting.emplace(file.path, file.replacesExisting);
    }
    if (replacesExisting.size() != plan.journal.files.size()) {
        return false;
    }
    for (auto& file : plan.journal.files) {
        const auto recorded = replacesExisting.find(file.path);
        if (recorded == replacesExisting.end()) {
            return false;
        }
        file.replacesExisting = recorded->second;
    }
    plan.journal.createdFolders = journal.createdFolders;
    return true;
}

// A copy cut short is carried on to its end: the files it put in place stay
// new (the program started after a cut, put in place first, among them), and
// the backups it made still hold the old bytes. An update folder that no
// longer holds that copy's files is another update: the installation is put
// back as it was and that update is made whole.
std::optional<UpdateCopyFailure> carryOnCopy(const fs::path& updateFolder, const fs::path& root,
    const std::string& skippedFileName, const fs::path& firstFile, const UpdateJournal& journal)
{
    UpdatePlan plan;
    if (!UpdateLister(updateFolder, root, skippedFileName, firstFile).list(plan) &&
        takeRecordedPlan(plan, journal)) {
        for (const auto& file : plan.journal.files) {
            removeAtomicWriteTemporaries(root / file.path);
        }
        return installPlan(root, plan);
    }
    rollBack(root, journal);
    removeJournal(root);
    return copyUpdate(updateFolder, root, skippedFileName, firstFile);
}

}

UpdateInstallation::UpdateInstallation(
    fs::path updateFolder, const fs::path& installationFolder, std::string skippedFileName, fs::path firstFile)
    : updateFolder(std::move(updateFolder))
    , installationRoot(absoluteFolder(installationFolder))
    , skippedFileName(std::move(skippedFileName))
    , firstFile(std::move(firstFile))
{
}

std::optional<UpdateCopyFailure> UpdateInstallation::install() const
{
    std::optional<UpdateJournal> journal;
    if (auto failure = readJournal(installationRoot, journal)) {
        return failure;
    }
    if (journal) {
        switch (journal->state) {
        case State::Copying:
            return carryOnCopy(updateFolder, installationRoot, skippedFileName, firstFile, *journal);
        case State::Installed:
            removeBackups(installationRoot, *journal);
            return std::nullopt;
        case State::LaunchPending:
            // An update folder now is a new one (or what could not be removed).
            if (!isPresent(updateFolder)) {
                return std::nullopt;
            }
            removeJournal(installationRoot);
            break;
        }
    }
    return copyUpdate(updateFolder, installationRoot, skippedFileName, firstFile);
}

std::optional<UpdateCopyFailure> UpdateInstallation::finish() const
{
    const auto journal = journalPath(installationRoot);
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
        return UpdateCopyFailure{UpdateCopyFailure::Step::RemoveJournal, journal, lastError().message()};
    }
    return std::nullopt;
}

bool hasUnfinishedUpdate(const fs::path& installationFolder)
{
    RegularFileContent file;
    return !readRegularFile(journalPath(installationFolder), file) && parseUpdateJournal(file.content).has_value();
}

void removeCutShortJournalWrites(const fs::path& installationFolder)
{
    removeAtomicWriteTemporaries(journalPath(installationFolder));
}

}
