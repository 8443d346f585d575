// Paired runs of the web seed download: the torrent of a game file manifest downloaded to
// Seeding by the torrent manager (networking off, as the game page runs it without P2P), then
// the same files fetched by one curl process from the same server. Prints one line per pair:
// "<download seconds> <curl seconds>". Everything it writes goes below <scratch>.
// Usage: web_seed_download_benchmark <ky_file_manifest.json> <scratch folder> <repetitions>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <libtorrent/torrent_info.hpp>
#include <nlohmann/json.hpp>

#include "zelvane/Codec/Base64Url.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TaskManager/TaskManager.h"
#include "zelvane/TorrentManager/P2PModule.h"
#include "zelvane/TorrentManager/TorrentManager.h"

namespace {

using Clock = std::chrono::steady_clock;

// The two fields the benchmark reads from the manifest JSON: the URL the files are fetched under,
// and the torrent as base64url text.
struct Manifest {
    std::string baseUrl;
    std::string torrentText;
};

Manifest readManifest(const std::filesystem::path& file)
{
    // at throws when a key is missing, and the conversion to std::string throws when the value is
    // not a string, so a bad manifest stops the program before any run.
    const nlohmann::json json = nlohmann::json::parse(std::ifstream(file));
    return {json.at("baseUrl"), json.at("fileManifest")};
}

// The torrent's real files (pad files left out) as paths below the torrent's name.
std::vector<std::string> filesOf(const std::string& torrentText)
{
    // Throws base64url::ParseError when the manifest's text is not base64url.
    const std::vector<uint8_t> bytes = zelvane::base64url::decode(torrentText);
    const lt::torrent_info torrent(lt::span<const char>(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes)),
                                   lt::from_span);
    std::vector<std::string> files;
    const lt::file_storage& storage = torrent.files();
    for (const lt::file_index_t index : storage.file_range()) {
        if (!storage.pad_file_at(index)) {
            files.push_back(storage.file_path(index));
        }
    }
    return files;
}

double downloadSeconds(const Manifest& manifest, const std::filesystem::path& scratch)
{
    // Each run builds a fresh engine and session, so no torrent state or handles carry over
    // between repetitions.
    zelvane::Engine engine("ZelvaneLauncher");
    engine.addModule<zelvane::P2PModule>();
    zelvane::LoggerOptions logOptions;
    logOptions.fileSinkEnabled = true;
    logOptions.consoleSinkEnabled = false;
    logOptions.logFilePath = scratch / "log" / "log.txt";
    engine.getManager<zelvane::Logger>()->setup(logOptions);
    engine.getManager<zelvane::TaskManager>()->setupWorkers(1);
    engine.startEngine();
    auto& torrents = *engine.getManager<zelvane::TorrentManager>();
    zelvane::TorrentManagerOptions options;
    options.bBanWebSeeds = false;
    options.bEnableNetworking = false;
    options.bAllowPrivilegedPorts = true;
    torrents.startSession(options);

    // The clock starts after startSession, so engine and session start-up are not counted.
    const auto start = Clock::now();
    const int64_t id = torrents.addTorrentAsync(manifest.torrentText, scratch / "install");
    // A 5 ms poll keeps the measured time within a few milliseconds of the switch to Seeding; the
    // loop has no timeout.
    while (torrents.getTorrentInfo(id).currentTask != static_cast<int32_t>(zelvane::ETorrentTask::Seeding)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Shutdown runs after the time is taken, and tick is repeated until it returns true.
    engine.stopEngine();
    while (!engine.tick(0.0f)) {
    }
    return seconds;
}

double curlSeconds(const Manifest& manifest, const std::vector<std::string>& files, const std::filesystem::path& target)
{
    std::vector<std::string> arguments = {"curl", "--silent", "--fail", "--create-dirs"};
    for (const std::string& file : files) {
        // Three arguments per file: -o, the output path below target, and baseUrl followed by the
        // file's path, which begins with the torrent's name.
        arguments.insert(arguments.end(), {"-o", (target / file).string(), manifest.baseUrl + file});
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // argv points into the strings of arguments, which are not touched again, so the pointers
        // stay valid for the spawn.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    // status starts non-zero so that a failed spawn also counts as failure; a raw wait status of 0
    // means curl exited with code 0.
    int status = 1;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(child, &status, 0) < 0 ||
        status != 0) {
        std::fprintf(stderr, "curl failed\n");
    }
    // The time includes starting the curl process and is returned even when curl failed.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <ky_file_manifest.json> <scratch folder> <repetitions>\n", argv[0]);
        return 2;
    }
    const Manifest manifest = readManifest(argv[1]);
    const std::vector<std::string> files = filesOf(manifest.torrentText);
    const std::filesystem::path scratch = argv[2];
    // argv[3] is parsed on every iteration; std::stoi throws when it is not a number.
    for (int run = 0; run < std::stoi(argv[3]); ++run) {
        // Both downloads of a run start from an empty scratch folder: the launcher's below
        // scratch/launcher and curl's below scratch/curl.
        std::filesystem::remove_all(scratch);
        const double download = downloadSeconds(manifest, scratch / "launcher");
        const double curl = curlSeconds(manifest, files, scratch / "curl");
        std::printf("%.3f %.3f\n", download, curl);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(scratch);
    return 0;
}
