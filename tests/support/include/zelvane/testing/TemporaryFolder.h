#pragma once

#include <filesystem>

namespace zelvane::testing {

// A fresh, empty folder below the system's temporary folder, removed with everything in it on destruction.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return folder / relative; }

private:
    std::filesystem::path folder;
};

}
