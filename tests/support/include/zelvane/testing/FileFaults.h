#pragma once

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include <linux/capability.h>

namespace zelvane::testing {

// A full disk for files that grow past `bytes`: while it lives, a write that would take any
// file of the process beyond that size fails with EFBIG (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previousLimit{};
    struct sigaction previousAction {};
};

// A folder in which the calling thread cannot create, replace or remove entries while this
// lives: mode 0555, and, for root, the calling thread's file-permission override taken
// away (other threads, such as the log's, keep theirs).
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::filesystem::path folder);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

private:
    std::filesystem::path folder;
    std::filesystem::perms previousMode;
    __user_cap_data_struct previousCapabilities[_LINUX_CAPABILITY_U32S_3]{};
};

}
