#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelvane {

// Why installing an update stopped.
struct UpdateCopyFailure {
    enum class Step {
        CreateFolder,  // `path` is the destination folder that could not be created
        CopyFile,      // `path` is the update entry (the update folder, or the journal) concerned
        RemoveJournal, // `path` is the journal, which the end of the update could not remove
    };
    Step step;
    std::filesystem::path path;
    std::string errorMessage;
};

// Installs the files of an update folder over an installation folder so that
// nothing is lost whenever the process ends, killed or at a power cut.
//
// Each file is put in place with one atomic rename, its old bytes kept under a
// backup name (a hard link made before); so every destination holds its old or
// its new bytes at every instant. A journal beside the files,
// "self_update_journal.txt", written atomically, records what the update
// changes: the next run carries a copy that was cut short on to its end, or
// finishes one that was complete, and removes every temporary and backup name.
class UpdateInstallation {
public:
    // Files named `skippedFileName` are never copied, wherever they are.
    // `firstFile` (relative to the installation folder) is put in place before
    // every other file: the program that is started after a cut, which then has
    // the update finished.
    UpdateInstallation(std::filesystem::path updateFolder, const std::filesystem::path& installationFolder,
        std::string skippedFileName, std::filesystem::path firstFile);

    // Copies every regular file below the update folder to the same relative
    // path (taken lexically) below the installation folder, creating the folders
    // on the way; any other entry but a folder is a failure. Before returning,
    // the files, their folders and the journal are flushed to disk. On a failure
    // the installation is put back as it was. An update that an earlier run
    // completed is not copied again; one that it began is carried on with the
    // files that it had put in place kept. Returns the failure, nothing on success.
    std::optional<UpdateCopyFailure> install() const;

    // Ends the update once the update folder is dealt with: the journal goes, so
    // that the launcher started next does not hand the update over again.
    // Returns the failure when the journal stays.
    std::optional<UpdateCopyFailure> finish() const;

private:
    std::filesystem::path updateFolder;
    std::filesystem::path installationRoot;
    std::string skippedFileName;
    std::filesystem::path firstFile;
};

// Whether `installationFolder` holds the journal of an update that a run began
// and did not end, its files then maybe of two releases. Only a journal that
// `install` takes counts, so that no other file there changes a start.
bool hasUnfinishedUpdate(const std::filesystem::path& installationFolder);

// Removes the temporary files of a journal write that a run cut short before
// the update began. Call it only while no run can be writing the journal.
void removeCutShortJournalWrites(const std::filesystem::path& installationFolder);

}
