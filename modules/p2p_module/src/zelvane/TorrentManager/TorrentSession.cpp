/*
 * Starts and configures the libtorrent session and runs the thread that drains its alerts.
 * startSession stores the options, builds the session from buildSettingsPack and launches
 * runSessionThread, which pops queued alerts every poll period and passes each to handlers chosen
 * by its category bits. _stateMutex guards the started flag and the session errors, and
 * _sessionThreadLock guards the running flag that stopSessionThread clears before joining.
 * startSession must come first and only once; applySettings asserts that it has run.
 */
#include <chrono>
#include <vector>

#include <fmt/format.h>
#include <libtorrent/session_params.hpp>

#include "zelvane/Assert.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TorrentManager/TorrentManager_impl.h"

namespace zelvane {

namespace {

constexpr const char* logCategory = "Zelvane::TorrentManager";
// Bounds both how late an alert is handled and how long stopSessionThread waits for the loop to
// notice the cleared flag.
constexpr auto sessionPollPeriod = std::chrono::milliseconds(200);
constexpr int alertMask = 0x200241;

std::string listenInterfaceText(const TorrentManagerOptions& options)
{
    if (options.listenInterfaces.empty()) {
        return fmt::format("0.0.0.0:{0},[::]:{0}", options.listenPort);
    }
    std::string text;
    for (const ListenInterface& entry : options.listenInterfaces) {
        if (!text.empty()) {
            text += ",";
        }
        text += fmt::format("{}:{}", entry.address, entry.port);
        if (entry.type == EListenInterfaceType::SSL) {
            text += "s";
        } else if (entry.type == EListenInterfaceType::Local) {
            text += "l";
        }
    }
    return text;
}

}

TorrentManager_impl::~TorrentManager_impl()
{
    // The engine's shutdown joins the thread; this covers a manager destroyed without one.
    stopSessionThread();
}

void TorrentManager_impl::log(LogLevel level, const std::string& message) const
{
    getEngine()->getManager<Logger>()->log(level, false, logCategory, message);
}

lt::settings_pack TorrentManager_impl::buildSettingsPack(const TorrentManagerOptions& options)
{
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::alert_mask, alertMask);
    pack.set_str(lt::settings_pack::listen_interfaces, listenInterfaceText(options));
    pack.set_bool(lt::settings_pack::enable_lsd, options.bEnableLSD);
    pack.set_bool(lt::settings_pack::enable_dht, options.bEnableDHT);
    pack.set_bool(lt::settings_pack::enable_upnp, options.bEnableUPNP);
    pack.set_bool(lt::settings_pack::enable_natpmp, options.bEnableNATPMP);
    // Comes after the four individual flags so that turning networking off overrides them, and it
    // also empties the listen interfaces.
    if (!options.bEnableNetworking) {
        for (const int setting :
             {lt::settings_pack::enable_lsd, lt::settings_pack::enable_dht, lt::settings_pack::enable_upnp,
              lt::settings_pack::enable_natpmp, lt::settings_pack::enable_outgoing_utp,
              lt::settings_pack::enable_incoming_utp, lt::settings_pack::enable_outgoing_tcp,
              lt::settings_pack::enable_incoming_tcp}) {
            pack.set_bool(setting, false);
        }
        pack.set_str(lt::settings_pack::listen_interfaces, "");
    }
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, false);
    pack.set_bool(lt::settings_pack::upnp_ignore_nonrouters, true);
    pack.set_bool(lt::settings_pack::no_connect_privileged_ports, !options.bAllowPrivilegedPorts);
    pack.set_bool(lt::settings_pack::dht_privacy_lookups, true);
    pack.set_int(lt::settings_pack::download_rate_limit, options.downloadRateLimit);
    pack.set_int(lt::settings_pack::upload_rate_limit, options.uploadRateLimit);
    pack.set_bool(lt::settings_pack::report_web_seed_downloads, true);
    pack.set_bool(lt::settings_pack::ban_web_seeds, options.bBanWebSeeds);
    return pack;
}

void TorrentManager_impl::startSession(const TorrentManagerOptions& options)
{
    std::lock_guard lock(_stateMutex);
    ZELVANE_ASSERT(!_bIsStarted);
    _bIsStarted = true;
    _options = options;
    _ses = std::make_unique<lt::session>(lt::session_params(buildSettingsPack(options)));
    {
        std::unique_lock threadLock(_sessionThreadLock);
        // Set before the thread starts; otherwise its first isSessionThreadRunning check could
        // read false and end the loop at once.
        _bIsSessionThreadRunning = true;
    }
    // _ses is already built at this point, since the thread uses it from its first iteration.
    _sessionThread = std::make_unique<std::thread>([this] { runSessionThread(); });
    log(LogLevel::Info, "Torrent Manager has been started.");
}

bool TorrentManager_impl::isStarted() const
{
    std::lock_guard lock(_stateMutex);
    return _bIsStarted;
}

void TorrentManager_impl::applySettings(const TorrentManagerOptions& options)
{
    ZELVANE_ASSERT(isStarted());
    _ses->apply_settings(buildSettingsPack(options));
}

bool TorrentManager_impl::isSessionThreadRunning() const
{
    std::shared_lock lock(_sessionThreadLock);
    return _bIsSessionThreadRunning;
}

void TorrentManager_impl::stopSessionThread()
{
    if (!_sessionThread) {
        return;
    }
    {
        // The flag is cleared inside the lock but the join happens outside it: the loop reads the
        // flag under a shared lock, so joining while holding the unique lock would block it
        // forever.
        std::unique_lock lock(_sessionThreadLock);
        _bIsSessionThreadRunning = false;
    }
    // A second call finds the thread already joined and skips the join.
    if (_sessionThread->joinable()) {
        _sessionThread->join();
    }
}

void TorrentManager_impl::runSessionThread()
{
    std::vector<lt::alert*> alerts;
    while (isSessionThreadRunning()) {
        // pop_alerts replaces the vector's contents, and the alert pointers stay valid only until
        // the next call, so each batch is handled before popping again.
        _ses->pop_alerts(&alerts);
        for (const lt::alert* alert : alerts) {
            handleAlert(alert);
        }
        std::this_thread::sleep_for(sessionPollPeriod);
    }
    log(LogLevel::Info, "TorrentManager Session has shut-down.");
}

void TorrentManager_impl::handleAlert(const lt::alert* alert)
{
    // An alert in several categories goes to each matching handler, in this fixed order.
    const lt::alert_category_t category = alert->category();
    if (category & lt::alert_category::error) {
        handleErrorAlert(alert);
    }
    if (category & lt::alert_category::status) {
        handleStatusAlert(alert);
    }
    if (category & lt::alert_category::performance_warning) {
        handlePerformanceAlert(alert);
    }
    if (category & lt::alert_category::file_progress) {
        handleFileProgressAlert(alert);
    }
    if (category & lt::alert_category::storage) {
        handleStorageAlert(alert);
    }
}

void TorrentManager_impl::addSessionError(int32_t code, const std::string& message)
{
    // Same lock as getSessionInfo, so a reader copies the code and its message together.
    std::lock_guard lock(_stateMutex);
    _sessionInfo.state = 0;
    _sessionInfo.errorSet.insert(code);
    _sessionInfo.errorMessages.push_back(message);
}

SessionInfo TorrentManager_impl::getSessionInfo() const
{
    std::lock_guard lock(_stateMutex);
    return _sessionInfo;
}

}
