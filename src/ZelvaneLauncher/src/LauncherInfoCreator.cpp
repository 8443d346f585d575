#include "zelvane/Launcher/LauncherInfoCreator.h"

#include <algorithm>
#include <atomic>
#include <exception>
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

// A file to list, with what the document needs of it from the one walk of the folder.
struct FoundFile {
    std::filesystem::path path;
    std::string relativeUrl;
    int32_t size = 0;
};

// The path below `inputDir` as the walk gave it, which begins with `inputDir` itself.
std::string relativeUrlOf(const std::filesystem::path& inputDir, const std::filesystem::path& path)
{
    std::string relative = path.native().substr(inputDir.native().size());
    relative.erase(0, relative.find_first_not_of(std::filesystem::path::preferred_separator));
    return relative;
}

std::vector<FoundFile> findRegularFiles(const std::filesystem::path& inputDir)
{
    std::vector<FoundFile> files;
    for (const auto& file : scanReleaseFolder(inputDir)) {
        files.push_back({file.path, relativeUrlOf(inputDir, file.path), launcherFileSize(file.path, file.size)});
    }
    // The document lists the files in path order, the same on every run.
    std::sort(files.begin(), files.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.relativeUrl < b.relativeUrl; });
    return files;
}

// The self-updater page refuses a longer list, so a release of more files would stop every
// player at the self-updater.
void requireSelfUpdaterFileCount(const std::filesystem::path& inputDir, size_t fileCount)
{
    if (fileCount > settings::maxLauncherFileCount) {
        throw ReleaseFolderError(
            inputDir, fmt::format("holds {} files, more than the {} that the self-updater takes: it checks one "
                                  "file per {} ms tick",
                                  fileCount, settings::maxLauncherFileCount, settings::selfUpdaterTickIntervalInMs));
    }
}

// Hashes the files on about one worker per core. Each worker takes the next file in turn and
// fills that file's own checksum slot, so the workers share nothing but the counter and the
// log; the first failure stops the others from taking more and is rethrown once every worker
// has been joined.
class FileHashPool {
public:
    FileHashPool(const std::vector<FoundFile>& filesToHash, Logger* logger)
        : files(filesToHash), logger(logger), checksums(files.size())
    {
    }

    std::vector<std::string> run()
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
                hashLauncherFile(index);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                failed = true;
            }
        }
    }

    void hashLauncherFile(size_t index)
    {
        const FoundFile& file = files[index];
        checksums[index] = calculateFileHash(file.path);
        logger->log(SourceLocation::current(), LogLevel::Info, false, "Zelvane::Launcher",
                    fmt::format("Found file with path: {}, size: {}, and checksum: {}", file.path.string(), file.size,
                                checksums[index]));
    }

    const std::vector<FoundFile>& files;
    Logger* logger;
    std::vector<std::string> checksums;
    std::atomic<size_t> nextFile = 0;
    std::atomic<bool> failed = false;
    std::mutex failureMutex;
    std::exception_ptr failure;
};

LauncherFileInfo describeRelease(const std::vector<FoundFile>& files, const std::vector<std::string>& checksums,
                                 const std::string& downloadUrl)
{
    LauncherFileInfo info{std::string(settings::launcherVersion), downloadUrl, {}};
    info.files.reserve(files.size());
    for (size_t index = 0; index < files.size(); ++index) {
        info.files.push_back({files[index].relativeUrl, files[index].size, checksums[index]});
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
    requireSelfUpdaterFileCount(inputDir, files.size());
    const auto checksums = FileHashPool(files, logger).run();
    writeDocument(outputJson, describeRelease(files, checksums, downloadUrl));
    logger->log(SourceLocation::current(), LogLevel::Info, false, "Zelvane::Launcher",
                fmt::format("Generated launcher info file:{} at {}", outputJson.filename().string(),
                            std::filesystem::absolute(outputJson).parent_path().string()));
}

}
