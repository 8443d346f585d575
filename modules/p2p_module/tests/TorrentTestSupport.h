#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TaskManager/TaskManager.h"
#include "zelvane/TorrentManager/P2PModule.h"
#include "zelvane/TorrentManager/TorrentManager.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LogCapture.h"
#include "zelvane/testing/LoopbackHttpServer.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/Waiting.h"

namespace zelvane::testing {

// A started engine with the p2p module, shut down (two ticks) when it goes.
class LauncherEngine {
public:
    LauncherEngine()
    {
        engine.addModule<P2PModule>();
        engine.getManager<TaskManager>()->setupWorkers(1);
        engine.startEngine();
    }
    ~LauncherEngine() { shutDown(); }

    void shutDown()
    {
        if (!engine.isRunning()) {
            return;
        }
        engine.stopEngine();
        while (!engine.tick(0.05f)) {
        }
    }

    Logger& logger() { return *engine.getManager<Logger>(); }
    TorrentManager& manager() { return *engine.getManager<TorrentManager>(); }

private:
    Engine engine{"ZelvaneLauncher"};
};

// How long a test waits for the session: a download from the web seed can be slow on a busy machine.
inline constexpr std::chrono::seconds torrentTimeout{30};

// Bytes that differ from file to file and from offset to offset, so a misplaced block shows.
inline std::string patternBytes(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7 + i / 251) & 0xff);
    }
    return bytes;
}

inline std::size_t countOf(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

inline bool containsLineWith(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// A published game folder "publish/Game", its web seed on loopback, and a launcher engine.
class TorrentManagerTest : public ::testing::Test {
protected:
    TorrentManagerTest()
    {
        std::filesystem::create_directories(folder / "publish");
        // libtorrent pipelines its web seed requests, which this server answers only after its keep-alive
        // wait; one request per connection makes libtorrent ask again at once on a new connection.
        seed.server().set_keep_alive_max_count(1);
        seed.server().set_logger([this](const httplib::Request&, const httplib::Response&) { ++seedRequests; });
        seed.serveFolder("/files", (folder / "publish").string());
    }

    void publishGame(const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::filesystem::create_directories(gameFolder());
        for (const auto& [path, content] : files) {
            writeFile(gameFolder() / path, content);
        }
    }

    void publishUsualGame()
    {
        publishGame({{"a.bin", patternBytes(300 * 1024, 'a')}, {"sub/b.bin", patternBytes(100 * 1024 + 7, 'b')}});
    }

    std::filesystem::path gameFolder() const { return folder / "publish" / "Game"; }
    std::filesystem::path installFolder() const { return folder / "install"; }

    TorrentCreationParams creationParams() const
    {
        TorrentCreationParams params;
        params.sourceDirectory = gameFolder();
        params.torrentFilePath = folder / "Game.torrent";
        params.bIsPrivate = true;
        params.urlSeeds = {seed.url("/files/")};
        return params;
    }

    // The options the launcher's game page uses, with resume data inside the test's folder.
    TorrentManagerOptions usualOptions() const
    {
        TorrentManagerOptions options;
        options.bEnableNetworking = false;
        options.bUtilizeResumeData = true;
        options.resumeDataPath = folder / "resume_data" / "resume_data.bin";
        return options;
    }

    bool waitForTask(TorrentManager& torrents, int64_t id, ETorrentTask task)
    {
        return waitUntil([&] { return torrents.getTorrentInfo(id).currentTask == static_cast<int32_t>(task); },
                         torrentTimeout);
    }

    bool waitForLine(const std::string& part)
    {
        return waitUntil([&] { return containsLineWith(log.messages(), part); }, torrentTimeout);
    }

    std::size_t linesStartingWith(const std::string& start) const
    {
        const auto messages = log.messages();
        return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& line) {
            return line.starts_with(start);
        }));
    }

    TemporaryFolder folder;
    LoopbackHttpServer seed;
    std::atomic<int> seedRequests = 0;
    LauncherEngine launcher;
    LogCapture log{launcher.logger(), folder / "log" / "log.txt"};
    TorrentManager& manager = launcher.manager();
};

}
