/*
 * Runs the "generate-game-file-manifest" tool. It checks the input folder, vets it with the shared
 * release walk, then has the torrent manager hash the folder once into bencoded torrent data. That
 * data, base64url-encoded, becomes the file manifest document, and a SHA-512 of the encoded text
 * becomes the meta-info document; both are written with an indent of four, followed by the
 * .torrent file. Input-folder problems are logged and end the process through flushLogAndExit,
 * while failures to write the output throw.
 */
#include "zelvane/Launcher/GameFileManifestCreator.h"

#include <source_location>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "zelvane/Codec/Base64Url.h"
#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/HashGenerator/HashGenerator.h"
#include "zelvane/Launcher/ReleaseFolder.h"
#include "zelvane/Logging/FlushLogAndExit.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TorrentManager/TorrentManager.h"

namespace zelvane {

namespace {

// The default argument captures the caller's location, so each log line names its call site rather
// than this helper.
void logLine(Logger* logger, LogLevel level, const std::string& message,
             std::source_location location = std::source_location::current())
{
    logger->log(SourceLocation::current(location), level, false, "Zelvane::Launcher", message);
}

// Forwards its own caller's location, so the error is attributed to the code that failed;
// flushLogAndExit does not return.
[[noreturn]] void failWith(Logger* logger, const std::string& message,
                           std::source_location location = std::source_location::current())
{
    logLine(logger, LogLevel::Error, message, location);
    flushLogAndExit(message);
}

void requireInputFolder(Logger* logger, const std::filesystem::path& inputFolder)
{
    std::error_code error;
    const auto status = std::filesystem::status(inputFolder, error);
    if (error) {
        failWith(logger, fmt::format("Directory check error: {}. Exiting program.", error.message()));
    }
    if (!std::filesystem::is_directory(status)) {
        failWith(logger, fmt::format("Directory doesn't exists: {}. Exiting program.", inputFolder.string()));
    }
}

TorrentCreationParams creationParams(const std::filesystem::path& inputFolder,
                                     const std::filesystem::path& outputTorrentPath, const std::string& downloadUrl)
{
    TorrentCreationParams params;
    params.sourceDirectory = inputFolder;
    params.torrentFilePath = outputTorrentPath;
    params.creator = "Zelvane Corporation";
    // A private torrent keeps clients off DHT and peer exchange; the download URL serves as the
    // web seed for the folder's files.
    params.bIsPrivate = true;
    params.urlSeeds = {downloadUrl};
    return params;
}

std::string manifestHash(const std::string& fileManifest)
{
    // Hashes the encoded text stored under "fileManifest" itself, so a reader can check that field
    // directly against "manifestHash".
    auto generator = HashGenerator::create(HashType::SHA512);
    generator->update(reinterpret_cast<const uint8_t*>(fileManifest.data()), fileManifest.size());
    return base64url::encode(generator->finish());
}

void createOutputFolder(const std::filesystem::path& outputJsonFolder)
{
    std::error_code error;
    // For a missing folder, status reports no_such_file_or_directory, which is the case where the
    // folder gets created; only other errors throw.
    const auto status = std::filesystem::status(outputJsonFolder, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("status", outputJsonFolder, error);
    }
    if (!std::filesystem::is_directory(status)) {
        std::filesystem::create_directories(outputJsonFolder, error);
        if (error) {
            throw std::filesystem::filesystem_error("create_directories", outputJsonFolder, error);
        }
    }
}

void writeDocument(const std::filesystem::path& file, const nlohmann::json& document)
{
    // This writeFileAtomically reports a failure as a returned value rather than throwing, so the
    // failure is turned into an exception that names the file.
    if (const auto failure = writeFileAtomically(file, document.dump(4))) {
        throw failure->toException(file);
    }
}

}

void createGameFileManifest(EngineHandle handle, std::filesystem::path& inputFolder,
                            std::filesystem::path& outputJsonFolder, std::filesystem::path& outputTorrentPath,
                            const std::string& downloadUrl)
{
    // The paths are made absolute in place, so relative inputs resolve against the working
    // directory, and the caller's objects keep the absolute form.
    inputFolder = std::filesystem::absolute(inputFolder);
    outputJsonFolder = std::filesystem::absolute(outputJsonFolder);
    outputTorrentPath = std::filesystem::absolute(outputTorrentPath);

    auto* torrentManager = handle.getManager<TorrentManager>();
    auto* logger = handle.getManager<Logger>();
    logLine(logger, LogLevel::Info, fmt::format("Started creating launcher file manifest from: {}", inputFolder.string()));
    // Returns only when the folder exists as a directory; otherwise the process ends.
    requireInputFolder(logger, inputFolder);
    // libtorrent's own listing passes over what it cannot read or name; the
    // shared walk makes any such entry an error instead.
    static_cast<void>(scanReleaseFolder(inputFolder));

    const auto params = creationParams(inputFolder, outputTorrentPath, downloadUrl);
    // One hashing pass gives both forms, so they always describe the same state of the folder.
    const std::string bencoded = torrentManager->createTorrentBencode(params);
    const std::string fileManifest = base64url::encode(bencoded);
    const nlohmann::json manifest = {{"baseUrl", downloadUrl}, {"fileManifest", fileManifest}};
    const nlohmann::json metaInfo = {{"manifestHash", manifestHash(fileManifest)}};

    // Called only after hashing succeeds, so a hashing failure creates no output folder.
    createOutputFolder(outputJsonFolder);
    // The file names are fixed, so each run replaces the documents written by the previous one.
    writeDocument(outputJsonFolder / "ky_file_manifest.json", manifest);
    writeDocument(outputJsonFolder / "ky_file_manifest_meta_info.json", metaInfo);
    logLine(logger, LogLevel::Info,
            fmt::format("Successfully created file manifest and meta info at: {}. Exiting program.",
                        outputJsonFolder.string()));

    // Written last, from the same bencoded data, so the .torrent file matches the manifest written
    // above.
    torrentManager->writeTorrentFile(outputTorrentPath, bencoded);
    logLine(logger, LogLevel::Info,
            fmt::format("Successfully created torrent file at: {}. Exiting program.", outputTorrentPath.string()));
}

}
