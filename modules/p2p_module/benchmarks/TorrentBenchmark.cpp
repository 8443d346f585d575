// One timed run, by hand: creation of a 2 GiB, 200-file game torrent next to libtorrent's own
// set_piece_hashes with all defaults, and the web seed download of it next to curl fetching the
// same files from the same loopback server.
// Usage: p2p_module_benchmarks <empty scratch folder with 5 GiB free>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <libtorrent/create_torrent.hpp>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TaskManager/TaskManager.h"
#include "zelvane/TorrentManager/P2PModule.h"
#include "zelvane/TorrentManager/TorrentManager.h"
#include "zelvane/testing/LoopbackHttpServer.h"

namespace {

// 2 GiB split over 200 files: integer division gives 10,737,418 bytes per file, 48 bytes short of
// 2 GiB in all.
constexpr int fileCount = 200;
constexpr std::size_t fileSize = (std::size_t{2} << 30) / fileCount;

using Clock = std::chrono::steady_clock;

// Wall time of work on the steady clock, which cannot go backwards.
double secondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void writeGame(const std::filesystem::path& game)
{
    std::mt19937_64 random(42);
    // fileSize / 8 + 1 words hold 10,737,424 bytes, so writing fileSize bytes stays inside the
    // block although fileSize is not a multiple of 8; each file gets fresh words from the seeded
    // generator, so files differ while every run writes the same bytes.
    std::vector<uint64_t> block(fileSize / sizeof(uint64_t) + 1);
    for (int index = 0; index < fileCount; ++index) {
        for (uint64_t& word : block) {
            word = random();
        }
        // Files go round-robin into data00 to data09, twenty per folder, named f000.bin to
        // f199.bin.
        const std::filesystem::path file = game / fmt::format("data{:02}", index % 10) / fmt::format("f{:03}.bin", index);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), fileSize);
    }
}

// The baseline is libtorrent's hashing with its defaults; the parent path is where the torrent's
// root folder "Game" lives.
double libtorrentDefaultSeconds(const std::filesystem::path& game)
{
    return secondsOf([&] {
        lt::file_storage storage;
        lt::add_files(storage, game.string());
        lt::create_torrent torrent(storage);
        lt::set_piece_hashes(torrent, game.parent_path().string());
    });
}

double curlSeconds(const std::filesystem::path& game, const zelvane::testing::LoopbackHttpServer& server,
                   const std::filesystem::path& target)
{
    // One curl process fetches all files; each path is made relative to the folder above Game, so
    // it starts with "Game/" and matches the URL under /files, which serves scratch/publish.
    std::string command = "curl -s --fail";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game)) {
        if (entry.is_regular_file()) {
            const std::string relative = std::filesystem::relative(entry.path(), game.parent_path()).string();
            command += " --create-dirs -o " + (target / relative).string() + " " + server.url("/files/" + relative);
        }
    }
    // Only the curl run is timed, not the building of the command; a failing curl is reported but
    // its time is still returned.
    return secondsOf([&] {
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "curl failed\n");
        }
    });
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <scratch folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path scratch = argv[1];
    // The game lives in scratch/publish/Game so that the /files route, rooted at scratch/publish,
    // exposes it as /files/Game/.
    const std::filesystem::path game = scratch / "publish" / "Game";
    writeGame(game);

    // Logging goes to a file only, with one task worker, before the engine starts.
    zelvane::Engine engine("ZelvaneLauncher");
    engine.addModule<zelvane::P2PModule>();
    zelvane::LoggerOptions logOptions;
    logOptions.fileSinkEnabled = true;
    logOptions.consoleSinkEnabled = false;
    logOptions.logFilePath = scratch / "log.txt";
    engine.getManager<zelvane::Logger>()->setup(logOptions);
    engine.getManager<zelvane::TaskManager>()->setupWorkers(1);
    engine.startEngine();
    auto& manager = *engine.getManager<zelvane::TorrentManager>();

    zelvane::testing::LoopbackHttpServer server;
    server.server().set_keep_alive_max_count(1);
    server.serveFolder("/files", (scratch / "publish").string());

    zelvane::TorrentCreationParams params;
    params.sourceDirectory = game;
    params.bIsPrivate = true;
    // A url seed ending in '/' gets the torrent's name and file path appended, here
    // /files/Game/..., which the server maps onto the files just written.
    params.urlSeeds = {server.url("/files/")};
    std::string text;
    const double createSeconds = secondsOf([&] { text = manager.createTorrent(params); });
    const double libtorrentSeconds = libtorrentDefaultSeconds(game);

    zelvane::TorrentManagerOptions options;
    options.bEnableNetworking = false;
    manager.startSession(options);
    // The timed span runs from the add to the first poll that sees Seeding, in 50 ms steps; the
    // loop has no timeout.
    const double downloadSeconds = secondsOf([&] {
        const int64_t id = manager.addTorrentAsync(text, scratch / "install");
        while (manager.getTorrentInfo(id).currentTask != static_cast<int32_t>(zelvane::ETorrentTask::Seeding)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const double fetchSeconds = curlSeconds(game, server, scratch / "curl");

    std::printf("createTorrent (hybrid v1+v2, private, web seed): %.2f s\n", createSeconds);
    std::printf("libtorrent set_piece_hashes, all defaults:       %.2f s\n", libtorrentSeconds);
    // A value above 1 means createTorrent took longer than libtorrent's default hashing.
    std::printf("ratio createTorrent / libtorrent:                %.2f\n", createSeconds / libtorrentSeconds);
    std::printf("web seed download to Seeding:                    %.2f s\n", downloadSeconds);
    std::printf("curl, same files, same server:                   %.2f s\n", fetchSeconds);
    std::printf("ratio download / curl:                           %.2f\n", downloadSeconds / fetchSeconds);

    engine.stopEngine();
    // Keeps ticking after stopEngine until tick returns true, so main returns only after that
    // point.
    while (!engine.tick(0.05f)) {
    }
    return 0;
}
