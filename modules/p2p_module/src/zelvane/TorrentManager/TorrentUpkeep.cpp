/*
 * Keeps TorrentManager_impl's per-torrent records in step with libtorrent handles, sizes files on
 * disk to the torrent before a download goes on, and connects the configured peers. The error and
 * tracker methods lock _torrentMutex and create the record for an unknown id on first use through
 * operator[]. updateTorrentInfoFromStatus takes no lock and writes whatever record it is given.
 * addErroredTrackerURL expects updateTrackerURLs to have recorded the URL first.
 */
#include <fmt/format.h>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/torrent_status.hpp>

#include "zelvane/Assert.h"
#include "zelvane/TorrentManager/TorrentManager_impl.h"

namespace zelvane {

namespace {

// Folds the paused and auto_managed flags into one code: paused and auto-managed gives 2, paused
// alone gives 0, running and auto-managed gives 1, and running without auto-management gives 3.
int32_t statusFromFlags(lt::torrent_flags_t flags)
{
    const bool paused = static_cast<bool>(flags & lt::torrent_flags::paused);
    const bool autoManaged = static_cast<bool>(flags & lt::torrent_flags::auto_managed);
    if (paused) {
        return autoManaged ? 2 : 0;
    }
    return autoManaged ? 1 : 3;
}

}

void TorrentManager_impl::updateTorrentInfoFromStatus(const lt::torrent_handle& handle, TorrentInfo& record)
{
    const lt::torrent_status status = handle.status();
    record.taskProgress = status.progress;
    const std::shared_ptr<const lt::torrent_info> torrent = handle.torrent_file();
    // A handle without metadata has no torrent_info, so the piece total is 0 in that case.
    record.totalPieceQuantity = torrent ? torrent->num_pieces() : 0;
    record.downloadedPieceQuantity = status.num_pieces;
    record.downloadRateInBytesPerSecond = status.download_rate;
    // Both byte counts cover only wanted files, so a torrent with skipped files can finish with
    // totalWantedBytes below its full size.
    record.totalDownloadedBytes = status.total_wanted_done;
    record.totalWantedBytes = status.total_wanted;
    record.status = statusFromFlags(handle.flags());
}

void TorrentManager_impl::runTruncateCheck(const lt::torrent_handle& handle)
{
    log(LogLevel::Info, "Starting truncate check on the files.");
    // auto_managed is cleared first so that libtorrent's queue does not resume the torrent while
    // its files are being resized.
    handle.unset_flags(lt::torrent_flags::auto_managed);
    handle.pause();
    const std::shared_ptr<const lt::torrent_info> torrent = handle.torrent_file();
    const lt::file_storage& files = torrent->files();
    // The torrent is paused, so its save path stays as it is for the whole check: one status query does.
    const std::filesystem::path savePath = fromUtf8(handle.status().save_path);
    for (const lt::file_index_t index : files.file_range()) {
        const auto torrentSize = static_cast<std::uintmax_t>(files.file_size(index));
        // file_path with an empty base gives the path inside the save path with the torrent folder
        // included, as in Game/sub/b.bin.
        const std::filesystem::path file = savePath / fromUtf8(files.file_path(index, ""));
        std::error_code error;
        // Missing files, and anything that is not a regular file such as a directory at that path,
        // are left alone.
        if (!std::filesystem::is_regular_file(file, error)) {
            continue;
        }
        const std::uintmax_t diskSize = std::filesystem::file_size(file, error);
        if (error || diskSize == torrentSize) {
            continue;
        }
        log(LogLevel::Info, "Warning: Real Size of the file at " + toUtf8(file) +
                                " does not match torrent file size. Truncating the file!");
        // resize_file both cuts and extends: a 5000-byte file for a 100 KiB entry is zero-filled
        // up to 102400 bytes. A failure is only logged, and the loop goes on to the next file.
        std::filesystem::resize_file(file, torrentSize, error);
        if (error) {
            log(LogLevel::Warn, fmt::format("Unable to truncate the file at {}. {}", toUtf8(file), error.message()));
        }
    }
    log(LogLevel::Info, "Finished truncate check on the files.");
    // The torrent comes back auto-managed and running, whatever its flags were before the check.
    handle.set_flags(lt::torrent_flags::auto_managed);
    handle.resume();
}

void TorrentManager_impl::connectPeers(const lt::torrent_handle& handle)
{
    for (const ListenInterface& peer : _options.peersToConnect) {
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address_v4(peer.address, error);
        if (error) {
            log(LogLevel::Warn, fmt::format("Unable to connect to peer {}:{}. Not an IPv4 address.", peer.address,
                                            peer.port));
            continue;
        }
        // The port is narrowed to 16 bits, so a value above 65535 wraps.
        handle.connect_peer(lt::tcp::endpoint(address, static_cast<uint16_t>(peer.port)));
    }
}

void TorrentManager_impl::addTorrentError(int64_t torrentId, int32_t type, const std::string& message)
{
    std::lock_guard lock(_torrentMutex);
    // errorSet keeps each type once, while errorMessages keeps every message, repeats included.
    TorrentInfo& torrentInfo = _torrentInfos[torrentId];
    torrentInfo.errorSet.insert(type);
    torrentInfo.errorMessages.push_back(message);
}

void TorrentManager_impl::addErroredTrackerURL(int64_t torrentId, const std::string& erroredTrackerURL)
{
    std::lock_guard lock(_torrentMutex);
    TorrentInfo& torrentInfo = _torrentInfos[torrentId];
    // The URL must already have been recorded for this torrent by updateTrackerURLs.
    ZELVANE_ASSERT(torrentInfo.trackerURLs.find(erroredTrackerURL) != torrentInfo.trackerURLs.end());
    torrentInfo.erroredTrackerURLs.insert(erroredTrackerURL);
}

void TorrentManager_impl::updateTrackerURLs(int64_t torrentId, const lt::torrent_handle& handle)
{
    std::lock_guard lock(_torrentMutex);
    TorrentInfo& torrentInfo = _torrentInfos[torrentId];
    for (const lt::announce_entry& tracker : handle.trackers()) {
        torrentInfo.trackerURLs.insert(tracker.url);
    }
}

}
