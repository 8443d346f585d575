/*
 * Decodes base64url torrent texts into libtorrent metadata, queues them on the session with any
 * matching resume data, and writes resume data back when libtorrent hands it over. Each added
 * torrent gets a new id from takeTorrentId and a cell holding that id, which libtorrent carries as
 * user data so alerts map back to the id through torrentIdOf. Resume data lives in one file at the
 * configured path: it is used on adding only when its info hashes match, and it is replaced whole
 * on each save.
 */
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "zelvane/Assert.h"
#include "zelvane/Codec/Base64Url.h"
#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/TorrentManager/TorrentManager_impl.h"

namespace zelvane {

namespace {

// Reads the file as raw bytes; a file that cannot be opened yields an empty vector, which
// loadResumeData treats as nothing to read.
std::vector<char> readWholeFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Resume data read from disk carries its hashes in info_hashes, while freshly built params hold
// them only inside ti; this takes whichever is present so both sides compare alike.
lt::info_hash_t infoHashesOf(const lt::add_torrent_params& params)
{
    if (params.info_hashes.has_v1() || params.info_hashes.has_v2() || !params.ti) {
        return params.info_hashes;
    }
    return params.ti->info_hashes();
}

}

int64_t torrentIdBehind(const lt::client_data_t& userdata)
{
    const int64_t* cell = userdata.get<int64_t>();
    return cell ? *cell : 0;
}

int64_t torrentIdOf(const lt::torrent_handle& handle)
{
    return torrentIdBehind(handle.userdata());
}

std::string toUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::filesystem::path fromUtf8(const std::string& text)
{
    return std::u8string(text.begin(), text.end());
}

// Each stage returns its own error text with a null torrent: base64url parsing, bdecoding within
// the depth and token limits, then torrent_info validation. Callers test the pointer, not the
// text.
std::pair<std::string, std::shared_ptr<const lt::torrent_info>> decodeTorrentText(const std::string& torrentText)
{
    std::vector<uint8_t> bytes;
    try {
        bytes = base64url::decode(torrentText);
    } catch (const base64url::ParseError& error) {
        return {error.what(), nullptr};
    }
    const lt::span<const char> buffer(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    lt::error_code error;
    const lt::bdecode_node decoded = lt::bdecode(buffer, error, nullptr, bencodeDepthLimit, bencodeTokenLimit);
    if (error) {
        return {error.message(), nullptr};
    }
    auto torrent = std::make_shared<const lt::torrent_info>(decoded, error);
    if (error) {
        return {error.message(), nullptr};
    }
    return {"", std::move(torrent)};
}

int64_t TorrentManager_impl::takeTorrentId()
{
    std::lock_guard lock(_torrentMutex);
    // Pre-increment makes the first id 1, which leaves 0 free for torrentIdBehind's no-id result.
    return ++_lastTorrentId;
}

int64_t* TorrentManager_impl::makeTorrentIdCell(int64_t torrentId)
{
    std::lock_guard lock(_torrentMutex);
    _torrentInfos[torrentId].downloadType = 1;
    // The deque keeps this address valid as more cells are added, and libtorrent keeps the pointer
    // as the torrent's user data.
    return &_torrentIdCells.emplace_back(torrentId);
}

int64_t TorrentManager_impl::addTorrentAsync(const std::string& torrentText, const std::filesystem::path& savePath)
{
    ZELVANE_ASSERT(isStarted());
    const auto [error, torrent] = decodeTorrentText(torrentText);
    // An id is taken even for text that fails to decode, so the caller can read the error record
    // stored under it.
    const int64_t torrentId = takeTorrentId();
    if (!torrent) {
        // The text comes from a web server and can be damaged in transit: report it in the record, add nothing.
        log(LogLevel::Error, fmt::format("TID: {}. Add torrent error. Invalid torrent text: {}", torrentId, error));
        addTorrentError(torrentId, static_cast<int32_t>(ETorrentErrorType::AddTorrentError), error);
        return torrentId;
    }
    lt::add_torrent_params params;
    params.ti = std::const_pointer_cast<lt::torrent_info>(torrent);
    // Runs after ti is set, because the hash check needs it, and before save_path and userdata,
    // because matching resume data replaces params wholesale and would drop them.
    loadResumeData(params);
    params.save_path = toUtf8(savePath);
    params.userdata = lt::client_data_t(makeTorrentIdCell(torrentId));
    ZELVANE_ASSERT(_ses);
    // Returns at once; the outcome of adding arrives later as an alert on the session thread.
    _ses->async_add_torrent(std::move(params));
    log(LogLevel::Info, fmt::format("Async Adding new torrent with id: {}, name: {}", torrentId, torrent->name()));
    return torrentId;
}

void TorrentManager_impl::loadResumeData(lt::add_torrent_params& params)
{
    if (!_options.bUtilizeResumeData) {
        return;
    }
    const std::filesystem::path& path = _options.resumeDataPath;
    if (!std::filesystem::is_regular_file(path)) {
        return;
    }
    log(LogLevel::Info, fmt::format("Reading optional resume data from {}.", toUtf8(path)));
    const std::vector<char> buffer = readWholeFile(path);
    if (buffer.empty()) {
        log(LogLevel::Info, fmt::format("Unable to reading optional resume data from {}. Buffer is empty", toUtf8(path)));
        return;
    }
    lt::error_code error;
    lt::add_torrent_params loaded = lt::read_resume_data(buffer, error);
    if (error) {
        log(LogLevel::Warn, fmt::format("Corrupt resume data. [libtorrent] msg: {}", error.message()));
        return;
    }
    // Example: a file saved for another torrent has different hashes and is ignored, so this
    // torrent starts without resume data.
    if (infoHashesOf(loaded) != infoHashesOf(params)) {
        log(LogLevel::Info, fmt::format("Unable to move resume data from {}. Invalid Info Hash", toUtf8(path)));
        return;
    }
    if (!loaded.ti) {
        loaded.ti = params.ti;
    }
    params = std::move(loaded);
}

void TorrentManager_impl::handleStorageAlert(const lt::alert* alert)
{
    const auto* saved = lt::alert_cast<lt::save_resume_data_alert>(alert);
    if (!saved) {
        return;
    }
    // The id comes back from the cell set in addTorrentAsync, or 0 if the handle carries no such
    // user data.
    const int64_t torrentId = torrentIdOf(saved->handle);
    const std::string name = saved->handle.status().name;
    ZELVANE_ASSERT(_options.bUtilizeResumeData);
    const std::vector<char> buffer = lt::write_resume_data_buf(saved->params);
    saveResumeData(torrentId, name, std::string_view(buffer.data(), buffer.size()));
}

void TorrentManager_impl::saveResumeData(int64_t torrentId, const std::string& name, std::string_view resumeData)
{
    const std::filesystem::path& path = _options.resumeDataPath;
    const std::filesystem::path folder = path.parent_path();
    std::error_code folderError;
    // A bare file name has an empty parent; then nothing is created and folderError stays clear.
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, folderError);
    }
    if (folderError) {
        log(LogLevel::Warn,
            fmt::format("TID: {}, Name: {}. Unable to create resume data directory. Directory: {}, Ec: {}", torrentId,
                        name, toUtf8(folder), folderError.message()));
        return;
    }
    // The file is replaced whole or not at all: a failed save keeps the previous resume data.
    if (const auto failure = writeFileAtomically(path, resumeData)) {
        log(LogLevel::Warn, fmt::format("TID: {}, Name: {}. Unable to write resume data to {}. Ec: {}", torrentId,
                                        name, toUtf8(path), failure->code.message()));
        return;
    }
    log(LogLevel::Warn, fmt::format("TID: {}, Name: {}. Saved resume data to {}", torrentId, name, toUtf8(path)));
}

void TorrentManager_impl::recheckTorrent(int64_t torrentId)
{
    std::lock_guard lock(_torrentMutex);
    // Creates an empty record for an unknown id, so later lookups find one; the recheck itself
    // runs only once a handle is known.
    _torrentInfos.try_emplace(torrentId);
    if (const auto handle = _torrentHandles.find(torrentId); handle != _torrentHandles.end()) {
        handle->second.force_recheck();
    }
}

TorrentInfo TorrentManager_impl::getTorrentInfo(int64_t torrentId)
{
    std::lock_guard lock(_torrentMutex);
    // operator[] inserts a default record for an id never seen, so any id yields a record; it is
    // refreshed from live status only when a handle exists, then copied out under the lock.
    TorrentInfo& record = _torrentInfos[torrentId];
    if (const auto handle = _torrentHandles.find(torrentId); handle != _torrentHandles.end()) {
        updateTorrentInfoFromStatus(handle->second, record);
    }
    return record;
}

}
