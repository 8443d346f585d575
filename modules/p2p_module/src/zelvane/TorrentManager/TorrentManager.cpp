/*
 * Public face of the torrent manager: P2PModule registers it with the engine, it creates its
 * TorrentManager_impl in onCreate, and it forwards every other call unchanged. onCreate must run
 * before any forwarded call, since impl is empty until then. onShutdown steps in only when the
 * session thread is still running.
 */
#include "zelvane/TorrentManager/TorrentManager.h"

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TorrentManager/P2PModule.h"
#include "zelvane/TorrentManager/TorrentManager_impl.h"

namespace zelvane {

void P2PModule::registerManagers(const EngineKey&)
{
    getEngine()->addManager<TorrentManager>();
}

TorrentManager::TorrentManager(const EngineKey& key) : Manager(key) {}

TorrentManager::~TorrentManager() = default;

void TorrentManager::onCreate(const EngineKey& key)
{
    Manager::onCreate(key);
    impl = getEngine()->makeUniqueEngineObject<TorrentManager_impl>();
}

void TorrentManager::onShutdown(const EngineKey&)
{
    // Nothing to do when the thread was never started or has already been stopped.
    if (!impl->isSessionThreadRunning()) {
        return;
    }
    getEngine()->getManager<Logger>()->log(
        LogLevel::Info, false, "Zelvane::TorrentManager",
        "Force shutting down TorrentManager. Please gracefully close the TorrentManager through a proper call to "
        "shutdown() method before application is closed.");
    // Joins the alert thread, so it stops polling the session before the engine is torn down.
    impl->stopSessionThread();
}

void TorrentManager::startSession(const TorrentManagerOptions& options)
{
    impl->startSession(options);
}

bool TorrentManager::isStarted() const
{
    return impl->isStarted();
}

void TorrentManager::applySettings(const TorrentManagerOptions& options)
{
    impl->applySettings(options);
}

int64_t TorrentManager::addTorrentAsync(const std::string& torrentText, const std::filesystem::path& savePath)
{
    return impl->addTorrentAsync(torrentText, savePath);
}

void TorrentManager::recheckTorrent(int64_t torrentId)
{
    impl->recheckTorrent(torrentId);
}

SessionInfo TorrentManager::getSessionInfo() const
{
    return impl->getSessionInfo();
}

TorrentInfo TorrentManager::getTorrentInfo(int64_t torrentId)
{
    return impl->getTorrentInfo(torrentId);
}

std::string TorrentManager::createTorrentBencode(const TorrentCreationParams& params)
{
    return impl->createTorrentBencode(params);
}

std::string TorrentManager::createTorrent(const TorrentCreationParams& params)
{
    return impl->createTorrent(params);
}

void TorrentManager::createTorrentFile(const TorrentCreationParams& params)
{
    impl->createTorrentFile(params);
}

void TorrentManager::writeTorrentFile(const std::filesystem::path& torrentFilePath, const std::string& bencoded)
{
    impl->writeTorrentFile(torrentFilePath, bencoded);
}

}
