#include "zelvane/Launcher/LauncherInfoCreator.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/Launcher/BuildSettings.h"
#include "zelvane/Launcher/LauncherFileInfo.h"
#include "zelvane/Launcher/ReleaseFolder.h"
#include "zelvane/Logging/Logger.h"

namespace zelvane {

namespace {

struct FoundFile {
    std::filesystem::path path;
    int32_t size = 0;
};

std::vector<FoundFile> findRegularFiles(const std::filesystem::path& inputDir)
{
    std::vector<FoundFile> files;
    for (const auto& file : scanReleaseFolder(inputDir)) {
        files.push_back({file.path, launcherFileSize(file.path, file.size)});
    }
    return files;
}

// Hashes the files on about one worker per core. Each worker takes the next
// file in turn; the first failure stops the others from taking more and is
// rethrown once every worker has been joined.
class FileHashPool {
public:
    FileHashPool(const std::vector<FoundFile>& filesToHash, Logger* logger) : files(filesToHash), logger(logger) {}

    std::map<std::string, std::string> run()
    {
        const auto workerCount = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(files.size(), 1));
        std::vector<std::thread> workers;
        workers.reserve(workerCount);
        for (size_t i = 0; i < workerCount; ++i) {
            workers.emplace_back([this] { work(); });
        }
        for (auto& worker : workers) {
            worker.join();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(checksums);
    }

private:
    void work()
    {
        while (!failed) {
            const size_t index = nextFile++;
            if (index >= files.size()) {
                return;
            }
            try {
                hashLauncherFile(files[index].path, files[index].size);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                failed = true;
            }
        }
    }

    void hashLauncherFile(const std::filesystem::path& file, int32_t size)
    {
        const std::string checksum = calculateFileHash(file);
        std::lock_guard lock(mutex);
        checksums[file.string()] = checksum;
        logger->log(SourceLocation::current(), LogLevel::Info, false, "Zelvane::Launcher",
                    fmt::format("Found file with path: {}, size: {}, and checksum: {}", file.string(), size, checksum));
    }

    const std::vector<FoundFile>& files;
    Logger* logger;
    std::atomic<size_t> nextFile = 0;
    std::atomic<bool> failed = false;
    std::mutex mutex;
    std::map<std::string, std::string> checksums;
    std::exception_ptr failure;
};

LauncherFileInfo describeRelease(const std::filesystem::path& inputDir, const std::map<std::string, std::string>& checksums,
                                 const std::string& downloadUrl)
{
    LauncherFileInfo info{std::string(settings::launcherVersion), downloadUrl, {}};
    const auto canonicalInputDir = std::filesystem::weakly_canonical(inputDir);
    for (const auto& [pathText, checksum] : checksums) {
        const std::filesystem::path path(pathText);
        const auto relative = std::filesystem::weakly_canonical(path).lexically_relative(canonicalInputDir);
        info.files.push_back({relative.string(), launcherFileSize(path, std::filesystem::file_size(path)), checksum});
    }
    return info;
}

void writeDocument(const std::filesystem::path& outputJson, const LauncherFileInfo& info)
{
    const auto parent = std::filesystem::absolute(outputJson).parent_path();
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
        throw std::filesystem::filesystem_error("create_directories", parent, error);
    }
    if (const auto failure = writeFileAtomically(outputJson, nlohmann::json(info).dump(4))) {
        throw failure->toException(outputJson);
    }
}

}

void createLauncherInfo(const EngineHandle& engine, const std::filesystem::path& inputDir,
                        const std::filesystem::path& outputJson, const std::string& downloadUrl)
{
    auto* logger = engine.getManager<Logger>();
    const auto files = findRegularFiles(inputDir);
    const auto checksums = FileHashPool(files, logger).run();
    writeDocument(outputJson, describeRelease(inputDir, checksums, downloadUrl));
    logger->log(SourceLocation::current(), LogLevel::Info, false, "Zelvane::Launcher",
                fmt::format("Generated launcher info file:{} at {}", outputJson.filename().string(),
                            std::filesystem::absolute(outputJson).parent_path().string()));
}

}
