/*
 * Turns libtorrent alerts into log lines and into changes of the torrent and session status
 * records. Four entry points take one alert each: error and status alerts look their type up in
 * constant tables that give a log level and text, performance alerts index a table of texts by
 * warning code, and file completions are logged with their path. Before logging, some alerts
 * record an error through addTorrentError or addSessionError, state changes set a record's
 * currentTask, and adds store the handle by torrent id. In this code, _torrentInfos and
 * _torrentHandles are read and written only under _torrentMutex.
 */
#include <iterator>

#include <fmt/format.h>
#include <libtorrent/alert_types.hpp>

#include "zelvane/TorrentManager/TorrentManager_impl.h"

namespace zelvane {

namespace {

// One log line of an alert class: its text goes between the torrent's "TID: {}, Name: {}." (for an
// alert about one torrent) and libtorrent's own message.
struct AlertLine {
    // libtorrent's alert_type constant of the alert class the line is for.
    int alertType;
    LogLevel level;
    const char* text;
    // True when the alert carries a torrent handle; only then may handleOf cast it and the line
    // begin with the torrent's id and name.
    bool aboutTorrent;
};

// Alert types that handleErrorAlert logs; a type missing here is neither logged nor recorded
// there, except udp_error_alert, which is handled before the lookup.
constexpr AlertLine errorLines[] = {
    {lt::tracker_error_alert::alert_type, LogLevel::Error, "Tracker error.", true},
    {lt::tracker_warning_alert::alert_type, LogLevel::Warn, "Tracker warning.", true},
    {lt::scrape_failed_alert::alert_type, LogLevel::Warn, "Scrape failed.", true},
    {lt::torrent_delete_failed_alert::alert_type, LogLevel::Warn, "Torrent delete failed.", true},
    {lt::save_resume_data_failed_alert::alert_type, LogLevel::Warn, "Save resume failed.", true},
    {lt::url_seed_alert::alert_type, LogLevel::Warn, "URL seed failed.", true},
    {lt::file_error_alert::alert_type, LogLevel::Error, "Torrent file error.", true},
    {lt::metadata_failed_alert::alert_type, LogLevel::Error, "Metadata failed.", true},
    {lt::listen_failed_alert::alert_type, LogLevel::Error, "Error: Listen failed.", false},
    {lt::portmap_error_alert::alert_type, LogLevel::Error, "Portmap error.", false},
    {lt::fastresume_rejected_alert::alert_type, LogLevel::Error, "Fast resume rejected.", false},
    {lt::torrent_error_alert::alert_type, LogLevel::Error, "Torrent error.", true},
    {lt::dht_error_alert::alert_type, LogLevel::Error, "DHT error alert.", false},
    {lt::i2p_alert::alert_type, LogLevel::Warn, "I2P alert.", false},
    {lt::lsd_error_alert::alert_type, LogLevel::Warn, "LSD alert.", false},
    {lt::session_error_alert::alert_type, LogLevel::Error, "Generic Session error.", false},
    {lt::alerts_dropped_alert::alert_type, LogLevel::Warn, "Alerts dropped alert.", false},
    {lt::socks5_alert::alert_type, LogLevel::Warn, "SOCKS5 alert.", false},
};

// Alert types that handleStatusAlert logs after its own dispatch; torrent_need_cert_alert is
// logged at Error level although it sits among the status lines.
constexpr AlertLine statusLines[] = {
    {lt::listen_succeeded_alert::alert_type, LogLevel::Info, "Listen succeeded.", false},
    {lt::torrent_need_cert_alert::alert_type, LogLevel::Error, "Torrent need cert alert.", true},
    {lt::metadata_received_alert::alert_type, LogLevel::Info, "Metadata has been received.", true},
    {lt::torrent_checked_alert::alert_type, LogLevel::Info, "Torrent is checked and ready to start downloading.", true},
    {lt::torrent_paused_alert::alert_type, LogLevel::Info,
     "Torrent is paused. All files in the torrent has been closed.", true},
    {lt::torrent_resumed_alert::alert_type, LogLevel::Info, "Torrent is resumed.", true},
    {lt::torrent_finished_alert::alert_type, LogLevel::Info,
     "Torrent is finished, switching from being a downloader to seeder. All files in the torrent has been closed.",
     true},
    {lt::hash_failed_alert::alert_type, LogLevel::Info, "Hash failed.", true},
};

struct TaskLine {
    lt::torrent_status::state_t state;
    ETorrentTask task;
    const char* text;
};

// Maps each libtorrent state to the task stored in TorrentInfo::currentTask; a state not listed
// here leaves currentTask as it was.
constexpr TaskLine taskLines[] = {
    {lt::torrent_status::checking_files, ETorrentTask::CheckingFiles, "Torrent is checking files."},
    {lt::torrent_status::downloading_metadata, ETorrentTask::DownloadingMetadata,
     "Torrent is downloading metadata files."},
    {lt::torrent_status::downloading, ETorrentTask::Downloading, "Torrent is downloading."},
    {lt::torrent_status::finished, ETorrentTask::Finished, "Torrent is finished."},
    {lt::torrent_status::seeding, ETorrentTask::Seeding, "Torrent is seeding."},
    {lt::torrent_status::checking_resume_data, ETorrentTask::CheckingResumeData, "Torrent is checking resume data."},
};

// Indexed by libtorrent's performance warning code; the deprecated code 8 writes nothing.
constexpr const char* performanceTexts[] = {
    "Outstanding disk buffer limit reached.",
    "Outstanding request limit reached.",
    "Upload limit too low.",
    "Download limit too low.",
    "Send buffer watermark too low.",
    "Too many optimistic unchoke slots.",
    "Too high disk queue limit.",
    "AIO limit reached.",
    nullptr,
    "Too few outgoing ports.",
    "Too few file descriptors.",
    "Num warnings.",
};

// Linear search for the first line with the given alert type; nullptr when the table has none.
template <std::size_t N>
const AlertLine* findLine(const AlertLine (&lines)[N], int alertType)
{
    for (const AlertLine& line : lines) {
        if (line.alertType == alertType) {
            return &line;
        }
    }
    return nullptr;
}

// Valid only for alerts derived from torrent_alert; callers use it only for lines marked
// aboutTorrent or for alert types known to carry a torrent.
const lt::torrent_handle& handleOf(const lt::alert* alert)
{
    return static_cast<const lt::torrent_alert*>(alert)->handle;
}

std::string torrentLine(const lt::torrent_handle& handle, const char* text, const std::string& message)
{
    return fmt::format("TID: {}, Name: {}. {} [libtorrent] msg: {}", torrentIdOf(handle), handle.status().name, text,
                       message);
}

std::string alertLine(const lt::alert* alert, const AlertLine& line)
{
    if (line.aboutTorrent) {
        return torrentLine(handleOf(alert), line.text, alert->message());
    }
    return fmt::format("{} [libtorrent] msg: {}", line.text, alert->message());
}

}

void TorrentManager_impl::handleErrorAlert(const lt::alert* alert)
{
    if (!alert) {
        return;
    }
    const int alertType = alert->type();
    // udp_error_alert carries an end point rather than a torrent, so it gets its own line and
    // records nothing.
    if (const auto* udpError = lt::alert_cast<lt::udp_error_alert>(alert)) {
        const lt::udp::endpoint& endpoint = udpError->endpoint;
        log(LogLevel::Error, fmt::format("UDP Socket failed at {}:{}. [libtorrent] msg: {}",
                                         endpoint.address().to_string(), endpoint.port(), alert->message()));
        return;
    }
    const AlertLine* line = findLine(errorLines, alertType);
    // Alert types outside errorLines are dropped here, with no record and no log line.
    if (!line) {
        return;
    }
    // Records an error of the given type against the alert's torrent; used only for types whose
    // table line is about a torrent.
    const auto recordTorrentError = [&](ETorrentErrorType type) {
        addTorrentError(torrentIdOf(handleOf(alert)), static_cast<int32_t>(type), alert->message());
    };
    switch (alertType) {
    case lt::tracker_error_alert::alert_type:
        // A tracker error is kept as the failing tracker URL, not as a torrent error.
        addErroredTrackerURL(torrentIdOf(handleOf(alert)),
                             static_cast<const lt::tracker_error_alert*>(alert)->tracker_url());
        break;
    case lt::file_error_alert::alert_type:
        recordTorrentError(ETorrentErrorType::FileError);
        break;
    case lt::metadata_failed_alert::alert_type:
        recordTorrentError(ETorrentErrorType::MetadataFailed);
        break;
    case lt::torrent_error_alert::alert_type:
        recordTorrentError(ETorrentErrorType::GenericError);
        break;
    case lt::listen_failed_alert::alert_type:
        addSessionError(static_cast<int32_t>(ESessionErrorType::ListenFailed), alert->message());
        break;
    case lt::session_error_alert::alert_type:
        addSessionError(static_cast<int32_t>(ESessionErrorType::GenericError), alert->message());
        break;
    default:
        break;
    }
    // Logged after the record is updated, so the record already holds the error when the line is
    // written.
    log(line->level, alertLine(alert, *line));
}

void TorrentManager_impl::handleStatusAlert(const lt::alert* alert)
{
    if (!alert) {
        return;
    }
    // Add, state-change and removal alerts are handled in full by their own code and return before
    // the table lookup; a certificate request records an error and then also falls through to the
    // lookup.
    switch (alert->type()) {
    case lt::add_torrent_alert::alert_type:
        handleAddTorrentAlert(alert);
        return;
    case lt::state_changed_alert::alert_type:
        handleStateChangedAlert(alert);
        return;
    case lt::torrent_removed_alert::alert_type:
        // The torrent has left the session: its id comes from the alert and no name can be read.
        log(LogLevel::Info,
            fmt::format("TID: {}. Torrent is removed. All files in the torrent has been closed. [libtorrent] msg: {}",
                        torrentIdBehind(static_cast<const lt::torrent_removed_alert*>(alert)->userdata), alert->message()));
        return;
    case lt::torrent_need_cert_alert::alert_type:
        addTorrentError(torrentIdOf(handleOf(alert)), static_cast<int32_t>(ETorrentErrorType::CertRequiredError),
                        alert->message());
        break;
    default:
        break;
    }
    const AlertLine* line = findLine(statusLines, alert->type());
    if (!line) {
        return;
    }
    log(line->level, alertLine(alert, *line));
    // A torrent of download type 0 runs the truncate check and tracker update once its metadata is
    // here, and one of type 1 at the add in handleAddTorrentAlert; other types run them at neither
    // point.
    if (alert->type() == lt::metadata_received_alert::alert_type) {
        const lt::torrent_handle& handle = handleOf(alert);
        const int64_t torrentId = torrentIdOf(handle);
        if (readDownloadType(torrentId) == 0) {
            runTruncateCheck(handle);
            updateTrackerURLs(torrentId, handle);
        }
    } else if (alert->type() == lt::torrent_finished_alert::alert_type) {
        handleTorrentFinishedAlert(handleOf(alert));
    }
}

void TorrentManager_impl::handleAddTorrentAlert(const lt::alert* alert)
{
    const auto* added = static_cast<const lt::add_torrent_alert*>(alert);
    if (added->error) {
        // The handle refers to no torrent: id and name come from the add's own parameters.
        const int64_t torrentId = torrentIdBehind(added->params.userdata);
        // The name inside the torrent's metadata is used when the parameters carry it; otherwise
        // the name given to the add.
        const std::string name = added->params.ti ? added->params.ti->name() : added->params.name;
        log(LogLevel::Error, fmt::format("TID: {}, Name: {}. Add torrent error. [libtorrent] msg: {}", torrentId, name,
                                         alert->message()));
        addTorrentError(torrentId, static_cast<int32_t>(ETorrentErrorType::AddTorrentError), alert->message());
        return;
    }
    const lt::torrent_handle& handle = added->handle;
    const int64_t torrentId = torrentIdOf(handle);
    const lt::torrent_status status = handle.status();
    log(LogLevel::Info, fmt::format("TID: {}, Name: {}, Save Path: {}. Torrent is added. [libtorrent] msg: {}",
                                    torrentId, status.name, status.save_path, alert->message()));
    {
        std::lock_guard lock(_torrentMutex);
        // try_emplace keeps a handle already stored under this id rather than replacing it.
        _torrentHandles.try_emplace(torrentId, handle);
    }
    if (readDownloadType(torrentId) == 1) {
        runTruncateCheck(handle);
        updateTrackerURLs(torrentId, handle);
    }
    connectPeers(handle);
}

void TorrentManager_impl::handleStateChangedAlert(const lt::alert* alert)
{
    const auto* changed = static_cast<const lt::state_changed_alert*>(alert);
    // The lock is held across the lookup, the log line and the status refresh, so a reader holding
    // _torrentMutex sees currentTask and the refreshed status together.
    std::lock_guard lock(_torrentMutex);
    // operator[] creates a default record when the id has none.
    TorrentInfo& record = _torrentInfos[torrentIdOf(changed->handle)];
    for (const TaskLine& line : taskLines) {
        if (line.state == changed->state) {
            record.currentTask = static_cast<int32_t>(line.task);
            log(LogLevel::Info, torrentLine(changed->handle, line.text, alert->message()));
        }
    }
    updateTorrentInfoFromStatus(changed->handle, record);
}

void TorrentManager_impl::handleTorrentFinishedAlert(const lt::torrent_handle& handle)
{
    // Resume data is saved only when the options ask for it; the flags include the info dictionary
    // and skip the save when nothing changed since the last one.
    if (_options.bUtilizeResumeData) {
        handle.save_resume_data(lt::torrent_handle::save_info_dict | lt::torrent_handle::only_if_modified);
    }
}

int32_t TorrentManager_impl::readDownloadType(int64_t torrentId)
{
    std::lock_guard lock(_torrentMutex);
    // operator[] inserts a default record for an unknown id, so the result is 0 for a torrent that
    // has no record.
    return _torrentInfos[torrentId].downloadType;
}

void TorrentManager_impl::handlePerformanceAlert(const lt::alert* alert)
{
    const auto* warning = lt::alert_cast<lt::performance_alert>(alert);
    if (!warning) {
        return;
    }
    const auto code = static_cast<std::size_t>(warning->warning_code);
    // Codes beyond the table and the empty slot for code 8 are skipped; code 9, for example, logs
    // "Too few outgoing ports."
    if (code >= std::size(performanceTexts) || !performanceTexts[code]) {
        return;
    }
    log(LogLevel::Warn,
        fmt::format("Performance Warning: {} [libtorrent] msg: {}", performanceTexts[code], alert->message()));
}

void TorrentManager_impl::handleFileProgressAlert(const lt::alert* alert)
{
    const auto* completed = lt::alert_cast<lt::file_completed_alert>(alert);
    if (!completed) {
        return;
    }
    const lt::torrent_handle& handle = completed->handle;
    const std::shared_ptr<const lt::torrent_info> torrent = handle.torrent_file();
    // A torrent without metadata has no file list, so there is no path to log.
    if (!torrent) {
        return;
    }
    const lt::torrent_status status = handle.status();
    // The file's path is the save path joined with its path inside the torrent.
    const std::filesystem::path file =
        fromUtf8(status.save_path) / fromUtf8(torrent->files().file_path(completed->index, ""));
    std::error_code error;
    // The error_code form does not throw; a path that is not a regular file, or that cannot be
    // checked, logs nothing.
    if (!std::filesystem::is_regular_file(file, error)) {
        return;
    }
    log(LogLevel::Info, fmt::format("TID: {}, Name: {}. File completed: {}. [libtorrent] msg: {}", torrentIdOf(handle),
                                    status.name, toUtf8(file), alert->message()));
}

}
