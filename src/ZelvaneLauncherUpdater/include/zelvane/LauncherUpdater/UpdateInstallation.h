#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelvane {

// Why installing an update stopped.
struct UpdateCopyFailure {
    enum class Step {
        CreateFolder, // `path` is the destination folder that could not be created
        CopyFile,     // `path` is the update entry (the update folder, or the journal) concerned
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
// changes: the next run rolls back a copy that was cut short and makes it again
// whole, or finishes one that was complete, and removes every temporary and
// backup name.
class UpdateInstallation {
public:
    // Files named `skippedFileName` are never copied, wherever they are.
    UpdateInstallation(std::filesystem::path updateFolder, const std::filesystem::path& installationFolder,
        std::string skippedFileName);

    // Copies every regular file below the update folder to the same relative
    // path (taken lexically) below the installation folder, creating the folders
    // on the way; any other entry but a folder is a failure. Before returning,
    // the files, their folders and the journal are flushed to disk. On a failure
    // the installation is put back as it was. An update that an earlier run
    // completed is not copied again. Returns the failure, nothing on success.
    std::optional<UpdateCopyFailure> install() const;

    // Records that only the launcher's start is left (the update folder has been
    // removed, or could not be), so that a run cut short after it still starts
    // the launcher. Errors are passed over: the journal then still says that the
    // update is installed, which leads to the same end.
    void recordLaunchPending() const;

    // Ends the update once the launcher runs: the journal goes.
    void finish() const;

private:
    std::filesystem::path updateFolder;
    std::filesystem::path installationRoot;
    std::string skippedFileName;
};

}
