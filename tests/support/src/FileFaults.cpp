/*
 * Provides two scoped faults for tests. FileSizeLimit lowers the process's file size limit so that
 * writes past it fail. UnwritableFolder makes a folder read-only and drops the calling thread's
 * permission-override capabilities, so even root is refused. Each destructor restores what its
 * constructor saved.
 */
#include "zelvane/testing/FileFaults.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zelvane::testing {

namespace {

void require(bool done, const std::string& what)
{
    if (!done) {
        throw std::runtime_error(what + ": " + std::strerror(errno));
    }
}

__user_cap_header_struct capabilityHeader()
{
    // A version 3 header with pid 0, which names the calling thread.
    return {_LINUX_CAPABILITY_VERSION_3, 0};
}

}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    require(sigaction(SIGXFSZ, &ignore, &previousAction) == 0, "sigaction");
    require(getrlimit(RLIMIT_FSIZE, &previousLimit) == 0, "getrlimit");
    // Only the soft limit changes; the hard limit stays, so the destructor can raise the soft
    // limit back.
    const rlimit limit{bytes, previousLimit.rlim_max};
    require(setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    sigaction(SIGXFSZ, &previousAction, nullptr);
}

UnwritableFolder::UnwritableFolder(std::filesystem::path unwritable)
    : folder(std::move(unwritable)), previousMode(std::filesystem::status(folder).permissions())
{
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    // Capabilities belong to a thread: capset with pid 0 changes the calling thread only.
    auto header = capabilityHeader();
    require(syscall(SYS_capget, &header, previousCapabilities) == 0, "capget");
    __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
    std::memcpy(reduced, previousCapabilities, sizeof(reduced));
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        // Only the effective set is cleared. The permitted set is kept, so the destructor's capset
        // can restore both capabilities.
        reduced[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    }
    require(syscall(SYS_capset, &header, reduced) == 0, "capset");
}

UnwritableFolder::~UnwritableFolder()
{
    auto header = capabilityHeader();
    syscall(SYS_capset, &header, previousCapabilities);
    std::filesystem::permissions(folder, previousMode);
}

}
