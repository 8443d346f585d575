#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane {

// The record of an update in progress, kept beside the installed files so that
// a run that ends half-way (killed, or the power cut) is rolled back or carried
// on by the next one. Paths are relative to the installation folder.
struct UpdateJournal {
    enum class State {
        Copying,   // files are being put in place; their backups may exist
        Installed, // every file is in place and on disk; backups are left to remove
        // The update folder is dealt with; only the launcher's start is left. Earlier
        // releases of the program recorded it; this one removes the journal instead.
        LaunchPending,
    };
    struct File {
        std::filesystem::path path;
        bool replacesExisting = false; // else the update adds it
    };

    State state = State::Copying;
    // The folders the update creates, each after its parent.
    std::vector<std::filesystem::path> createdFolders;
    std::vector<File> files;
};

// One line of text for the header, the state and each folder and file; a
// backslash or a line end in a path is written as "\\" or "\n".
std::string formatUpdateJournal(const UpdateJournal& journal);

// Nothing when `text` is not a journal, or names a path that is absolute or
// leaves the installation folder.
std::optional<UpdateJournal> parseUpdateJournal(std::string_view text);

}
