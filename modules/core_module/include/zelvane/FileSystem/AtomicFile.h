#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <system_error>

namespace zelvane {

struct AtomicWriteOptions {
    // Permission bits of the new file. Without them it keeps those of the file it
    // replaces, and a new file gets 0666 less the process's umask.
    std::optional<std::filesystem::perms> mode = std::nullopt;
    // False: an existing file is never replaced; the write then fails with EEXIST.
    bool replaceExisting = true;
};

// Why an atomic write failed: the step and the system's error.
struct AtomicWriteError {
    enum class Step { Create, Write, Sync, Rename };

    Step step;
    std::error_code code;

    // "create", "write", "sync" or "rename".
    const char* stepName() const;
    // The standard file-system error for `file`, named after the step.
    std::filesystem::filesystem_error toException(const std::filesystem::path& file) const;
};

// Writes `content` to `file` so that the file is, at every moment and across a
// crash or a power cut, either the old one or the whole new one: the bytes go to
// a temporary file beside it, which is flushed to disk and renamed over `file`;
// then the folder is flushed. A symbolic link at `file` is replaced, not followed.
// On failure the old file is left as it was and no temporary file
// remains; a failed flush of the folder after the rename is a Sync failure with
// the new file already in place.
[[nodiscard]] std::optional<AtomicWriteError> writeFileAtomically(const std::filesystem::path& file,
                                                                  std::string_view content,
                                                                  const AtomicWriteOptions& options = {});

// Waits for the atomic writes in progress to end and lets no other begin while the lock is
// held: a process that ends at once under it leaves every file it wrote whole and no
// temporary file behind. Writes of other threads wait meanwhile.
[[nodiscard]] std::unique_lock<std::shared_mutex> holdAtomicWrites();

// Flushes a folder's entries to disk (an empty path is the working folder), so
// that files created, renamed or removed in it stay so after a power cut. File
// systems that cannot flush a folder have nothing to flush: that is no error.
[[nodiscard]] std::error_code flushFolder(const std::filesystem::path& folder);

// Removes the temporary files that writes of `file` left beside it when their
// process ended mid-write (killed, or the power cut). Call it only while no other
// process writes `file`; errors are passed over.
void removeAtomicWriteTemporaries(const std::filesystem::path& file);

}
