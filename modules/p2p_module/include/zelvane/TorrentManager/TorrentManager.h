#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "zelvane/Engine/Manager.h"
#include "zelvane/TorrentManager/TorrentManagerTypes.h"

namespace zelvane {

class TorrentManager_impl;

// BitTorrent distribution: one libtorrent session with its alert thread, the
// torrents' status records, and torrent creation. A thin front that forwards
// every operation to its implementation.
//
// Call isStarted first and startSession only when it returned false;
// addTorrentAsync and applySettings only after startSession. Read-outs and
// creation work at any time.
class TorrentManager : public Manager {
public:
    explicit TorrentManager(const EngineKey& key);
    ~TorrentManager() override;

    static std::string_view getManagerName() { return "TorrentManager"; }

    void onCreate(const EngineKey& key) override;
    void onShutdown(const EngineKey& key) override;
    bool requiresSetup() const override { return false; }
    std::set<std::string_view> getDependencies() const override { return {"Logger"}; }

    void startSession(const TorrentManagerOptions& options);
    bool isStarted() const;
    void applySettings(const TorrentManagerOptions& options);

    // Returns the new torrent's id (1, 2, ...); the outcome of the add arrives later in its record.
    int64_t addTorrentAsync(const std::string& torrentText, const std::filesystem::path& savePath);
    void recheckTorrent(int64_t torrentId);
    SessionInfo getSessionInfo() const;
    TorrentInfo getTorrentInfo(int64_t torrentId);

    // The torrent of `params.sourceDirectory` as bencoded bytes; the folder is hashed once.
    std::string createTorrentBencode(const TorrentCreationParams& params);
    // The torrent of `params.sourceDirectory` as base64url text without padding.
    std::string createTorrent(const TorrentCreationParams& params);
    // Writes the torrent of `params.sourceDirectory` to `params.torrentFilePath`.
    void createTorrentFile(const TorrentCreationParams& params);
    // Writes a torrent made by createTorrentBencode to `torrentFilePath`, whole or not at all.
    void writeTorrentFile(const std::filesystem::path& torrentFilePath, const std::string& bencoded);

private:
    std::unique_ptr<TorrentManager_impl> impl;
};

}
