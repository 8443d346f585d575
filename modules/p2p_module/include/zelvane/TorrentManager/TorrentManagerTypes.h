#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelvane {

enum class EListenInterfaceType : uint8_t {
    Plain = 0, // no suffix
    SSL = 1,   // suffix "s": an SSL listen socket
    Local = 2, // suffix "l": treated as local network
};

// One network end point: a listen interface, or a peer to connect to (address and port only).
struct ListenInterface {
    std::string address;
    int32_t port = 0;
    EListenInterfaceType type = EListenInterfaceType::Plain;
};

// Configuration of the libtorrent session. Rate limits are bytes per second; -1 (or any value of 0 or below) means none.
struct TorrentManagerOptions {
    int32_t listenPort = 0;
    std::vector<ListenInterface> listenInterfaces;
    std::vector<ListenInterface> peersToConnect;
    int32_t downloadRateLimit = -1;
    int32_t uploadRateLimit = -1;
    bool bBanWebSeeds = true;
    bool bEnableNetworking = true;
    bool bEnableLSD = false;
    bool bEnableDHT = false;
    bool bEnableUPNP = false;
    bool bEnableNATPMP = false;
    bool bAllowPrivilegedPorts = false;
    bool bUtilizeResumeData = false;
    std::filesystem::path resumeDataPath = "./resume_data/resume_data.bin";
};

// Status of one torrent. `status` and the fields from `taskProgress` on hold the values of the last refresh.
struct TorrentInfo {
    int32_t downloadType = 0;
    int32_t status = 0;
    int32_t currentTask = 0;
    std::set<int32_t> errorSet;
    std::vector<std::string> errorMessages;
    std::set<std::string> trackerURLs;
    std::set<std::string> erroredTrackerURLs;
    float taskProgress = 0.0f;
    int32_t totalPieceQuantity = 0;
    int32_t downloadedPieceQuantity = 0;
    int32_t downloadRateInBytesPerSecond = 0;
    int64_t totalDownloadedBytes = 0;
    int64_t totalWantedBytes = 0;
};

// Status of the session: `state` is 1 until the first session error, 0 from then on.
struct SessionInfo {
    int32_t state = 1;
    std::set<int32_t> errorSet;
    std::vector<std::string> errorMessages;
};

struct TorrentCreationParams {
    std::filesystem::path sourceDirectory;
    std::filesystem::path torrentFilePath;
    std::string creator;
    std::vector<std::pair<std::string, int32_t>> dhtNodes;
    std::vector<std::pair<std::string, int32_t>> trackers;
    std::string rootCertificate;
    bool bIsPrivate = false;
    std::vector<std::string> urlSeeds;
    std::vector<std::string> httpSeeds;
};

// Values of SessionInfo::errorSet.
enum class ESessionErrorType : int32_t {
    GenericError = 0,
    ListenFailed = 1,
};

// Values of TorrentInfo::errorSet.
enum class ETorrentErrorType : int32_t {
    GenericError = 0,
    AddTorrentError = 1,
    MetadataFailed = 2,
    CertRequiredError = 3,
    FileError = 4,
};

// Values of TorrentInfo::currentTask.
enum class ETorrentTask : int32_t {
    CheckingFiles = 0,
    DownloadingMetadata = 1,
    Downloading = 2,
    Finished = 3,
    Seeding = 4,
    CheckingResumeData = 5,
};

}
