#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelvane {

// Why copying an update stopped.
struct UpdateCopyFailure {
    enum class Step {
        CreateFolder, // `path` is the destination folder that could not be created
        CopyFile,     // `path` is the update entry (or the update folder) concerned
    };
    Step step;
    std::filesystem::path path;
    std::string errorMessage;
};

// Copies every regular file below `updateFolder` (symbolic links to files
// followed, links to folders not walked) to the same relative path below
// `installationFolder`, creating the folders on the way; files named
// `skippedFileName` are left out wherever they are. Each file is written
// beside its destination under a temporary name and renamed into place, and
// the files it replaces are kept until every file is in place. On a failure
// every replaced file is put back and every added file and folder removed, so
// the installation is as it was before. Returns the failure, nothing on success.
std::optional<UpdateCopyFailure> copyUpdateFiles(const std::filesystem::path& updateFolder,
    const std::filesystem::path& installationFolder, const std::string& skippedFileName);

}
