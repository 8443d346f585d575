#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "zelvane/Engine/EngineObject.h"
#include "zelvane/Logging/LogTypes.h"
#include "zelvane/TorrentManager/TorrentManagerTypes.h"

namespace zelvane {

// The libtorrent session, its alert thread and the torrents' records behind TorrentManager.
// Locks: _sessionThreadLock, _stateMutex and _torrentMutex; no operation holds two at once.
class TorrentManager_impl : public EngineObject {
public:
    using EngineObject::EngineObject;
    ~TorrentManager_impl() override;

    // Session and session thread.
    void startSession(const TorrentManagerOptions& options);
    bool isStarted() const;
    void applySettings(const TorrentManagerOptions& options);
    static lt::settings_pack buildSettingsPack(const TorrentManagerOptions& options);
    bool isSessionThreadRunning() const;
    void stopSessionThread();

    // Torrents and their records.
    int64_t addTorrentAsync(const std::string& torrentText, const std::filesystem::path& savePath);
    void recheckTorrent(int64_t torrentId);
    SessionInfo getSessionInfo() const;
    TorrentInfo getTorrentInfo(int64_t torrentId);

    // Creation; needs no session.
    std::string createTorrentBencode(const TorrentCreationParams& params);
    std::string createTorrent(const TorrentCreationParams& params);
    void createTorrentFile(const TorrentCreationParams& params);
    void writeTorrentFile(const std::filesystem::path& target, const std::string& bencoded);

    // Alert handlers, called on the session thread.
    void handleErrorAlert(const lt::alert* alert);
    void handleStatusAlert(const lt::alert* alert);
    void handlePerformanceAlert(const lt::alert* alert);
    void handleFileProgressAlert(const lt::alert* alert);
    void handleStorageAlert(const lt::alert* alert);
    // Replaces the resume data file with `resumeData`, creating its folder, and logs the outcome.
    void saveResumeData(int64_t torrentId, const std::string& name, std::string_view resumeData);

    // Upkeep of a torrent's record and files.
    void updateTorrentInfoFromStatus(const lt::torrent_handle& handle, TorrentInfo& record);
    void runTruncateCheck(const lt::torrent_handle& handle);
    void connectPeers(const lt::torrent_handle& handle);
    void addTorrentError(int64_t torrentId, int32_t type, const std::string& message);
    void addErroredTrackerURL(int64_t torrentId, const std::string& erroredTrackerURL);
    void updateTrackerURLs(int64_t torrentId, const lt::torrent_handle& handle);
    void addSessionError(int32_t code, const std::string& message);

private:
    void runSessionThread();
    void handleAlert(const lt::alert* alert);
    void loadResumeData(lt::add_torrent_params& params);
    int64_t takeTorrentId();
    int64_t* makeTorrentIdCell(int64_t torrentId);
    void handleAddTorrentAlert(const lt::alert* alert);
    void handleStateChangedAlert(const lt::alert* alert);
    void handleTorrentFinishedAlert(const lt::torrent_handle& handle);
    int32_t readDownloadType(int64_t torrentId);
    void log(LogLevel level, const std::string& message) const;
    // Logs `message` as an error, writes it to standard error and ends the process.
    [[noreturn]] void failCreation(const std::string& message) const;

    mutable std::shared_mutex _sessionThreadLock;
    bool _bIsSessionThreadRunning = false;
    mutable std::mutex _stateMutex;
    bool _bIsStarted = false;
    // Each torrent's id as its libtorrent user data; a deque keeps the cells in place as it grows,
    // and as a member before `_ses` they outlive the session that hands them back in alerts.
    std::deque<int64_t> _torrentIdCells;
    std::unique_ptr<lt::session> _ses;
    TorrentManagerOptions _options;
    std::unique_ptr<std::thread> _sessionThread;
    SessionInfo _sessionInfo;
    std::mutex _torrentMutex;
    std::unordered_map<int64_t, TorrentInfo> _torrentInfos;
    std::unordered_map<int64_t, lt::torrent_handle> _torrentHandles;
    int64_t _lastTorrentId = 0;
};

// Limits of the bencoding check of a torrent text and of a created torrent.
inline constexpr int bencodeDepthLimit = 100;
inline constexpr int bencodeTokenLimit = 2000000;

// The torrent id behind libtorrent user data that the manager set; 0 for user data without one.
int64_t torrentIdBehind(const lt::client_data_t& userdata);
int64_t torrentIdOf(const lt::torrent_handle& handle);
std::string toUtf8(const std::filesystem::path& path);
std::filesystem::path fromUtf8(const std::string& text);

// {error text, torrent}: the metadata of a torrent text (base64url of the bencoded torrent,
// decoded within the limits above), or why there is none.
std::pair<std::string, std::shared_ptr<const lt::torrent_info>> decodeTorrentText(const std::string& torrentText);

}
