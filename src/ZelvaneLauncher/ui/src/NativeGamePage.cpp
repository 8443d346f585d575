/*
 * Exposes the game page's native calls to its script. It downloads and installs the game through
 * the engine's TorrentManager, reports session and torrent state as JSON text, launches the game
 * client with a session token, and sends torrent or session errors to Sentry. startTorrent has to
 * run first: it starts the session once, adds the torrent and keeps its id in torrentId, which the
 * info, recheck and error-report calls then use. Torrent options are rebuilt from the
 * LauncherManager's config on each start and on each updateSettings. Fatal failures go through
 * endOnFatalError with one text for the user and one for the log.
 */
#include "zelvane/UI/NativeGamePage.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sentry.h>

#include "sciter/SciterText.h"
#include "zelvane/Launcher/BuildSettings.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TorrentManager/TorrentManager.h"
#include "zelvane/UI/FatalError.h"
#include "zelvane/UI/LauncherManager.h"
#include "zelvane/UI/ScriptMethod.h"
#include "zelvane/Utility/MessageBox.h"
#include "zelvane/Utility/Process.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

namespace zelvane {
namespace {

constexpr const char* BoxTitle = "Zelvane Launcher";
constexpr const char* GameClientProgram = "./Games/Orbivale/KY_GameClient.exe";
constexpr const char* ResumeDataPath = "./resume_data/resume_data.bin";

// Compact UTF-8 text as the script receives it. Text that is not valid UTF-8 (a tracker URL
// from a torrent, a path) is written with U+FFFD instead of failing the whole read-out.
std::u16string scriptJsonText(const nlohmann::json& json)
{
    return sciter::utf16FromUtf8(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// nlohmann's default object keeps its keys in byte order.
nlohmann::json torrentInfoJson(const TorrentInfo& info)
{
    return {
        {"currentTask", info.currentTask},
        {"downloadRateInBytesPerSecond", info.downloadRateInBytesPerSecond},
        {"downloadType", info.downloadType},
        {"downloadedPieceQuantity", info.downloadedPieceQuantity},
        {"errorSet", info.errorSet},
        {"erroredTrackerURLs", info.erroredTrackerURLs},
        {"status", info.status},
        {"taskProgress", static_cast<double>(info.taskProgress)},
        {"totalDownloadedBytes", info.totalDownloadedBytes},
        {"totalPieceQuantity", info.totalPieceQuantity},
        {"totalWantedBytes", info.totalWantedBytes},
        {"trackerURLs", info.trackerURLs},
    };
}

nlohmann::json sessionInfoJson(const SessionInfo& info)
{
    return {{"errorSet", info.errorSet}, {"state", info.state}};
}

// Writes the heading, then each message followed by a newline. For example, the heading "Torrent
// Error Exception\n" with {"a","b"} gives "Torrent Error Exception\na\nb\n", and an empty list
// gives the heading alone.
std::string errorText(const char* heading, const std::vector<std::string>& messages)
{
    std::string text = heading;
    for (const auto& message : messages) {
        text += message + "\n";
    }
    return text;
}

// One error event whose exception carries `text` and the calling thread's stack.
void sendErrorEvent(const std::string& text)
{
    sentry_value_t event = sentry_value_new_event();
    sentry_value_t exception = sentry_value_new_exception("Exception", text.c_str());
    sentry_value_set_stacktrace(exception, nullptr, 0);
    sentry_event_add_exception(event, exception);
    sentry_capture_event(event);
}

// `text` between double quotes so that the Windows command-line rules give it back as it is:
// a quote is escaped, and backslashes before a quote or before the closing quote are doubled.
std::string quotedArgument(const std::string& text)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char character : text) {
        // Backslashes are held back, because how many to write depends on the character that
        // follows them.
        if (character == '\\') {
            ++backslashes;
            continue;
        }
        // For the text a\"b, one backslash is pending when the quote arrives, so three backslashes
        // and the quote are written, giving "a\\\"b".
        if (character == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += character;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// kB/s of the settings as bytes per second, kept inside the options' 32-bit range.
int32_t bytesPerSecond(int32_t kilobytesPerSecond)
{
    // The value is widened to 64 bits before the multiply so large settings do not overflow. For
    // example, 5000 gives 5000000, while 3000000 gives 3000000000, which is clamped to 2147483647.
    const int64_t bytes = int64_t{kilobytesPerSecond} * 1000;
    return static_cast<int32_t>(std::clamp<int64_t>(bytes, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string gameClientArguments(const std::string& sessionToken)
{
    // The token goes through quotedArgument; the server address from the build settings is placed
    // between quotes as it is.
    return "-LauncherSessionToken=" + quotedArgument(sessionToken) + " -GWSIPAddr=\"" +
           std::string(settings::gameWorldServerAddress) + "\"";
}

}

// launcherManager is kept as a raw pointer and dereferenced on every start and settings build, so
// it has to outlive this page.
NativeGamePage::NativeGamePage(EngineHandle engineHandle, LauncherManager* launcherManager)
    : engineHandle(std::move(engineHandle)), launcherManager(launcherManager)
{
}

const ScriptPassport* NativeGamePage::getPassport()
{
    static const std::array methods{
        scriptMethod<&NativeGamePage::startTorrent>("startTorrent"),
        scriptMethod<&NativeGamePage::getSessionInfoJSONString>("getSessionInfoJSONString"),
        scriptMethod<&NativeGamePage::getTorrentInfoJSONString>("getTorrentInfoJSONString"),
        scriptMethod<&NativeGamePage::createInstallDirectory>("createInstallDirectory"),
        scriptMethod<&NativeGamePage::showFatalErrorMessageBox>("showFatalErrorMessageBox"),
        scriptMethod<&NativeGamePage::updateSettings>("updateSettings"),
        scriptMethod<&NativeGamePage::forceRecheck>("forceRecheck"),
        scriptMethod<&NativeGamePage::launchKYGameClient>("launchKYGameClient"),
        scriptMethod<&NativeGamePage::sendToSentryTorrentError>("sendToSentryTorrentError"),
        scriptMethod<&NativeGamePage::sendToSentrySessionError>("sendToSentrySessionError"),
    };
    static ScriptPassport passport = makeScriptPassport(methods);
    return withClassName(passport, "NativeGamePage");
}

void NativeGamePage::startTorrent(const std::u16string& fileManifest, const std::u16string& installDir)
{
    const std::string manifest = sciter::utf8FromUtf16(fileManifest);
    const std::string folderText = sciter::utf8FromUtf16(installDir);
    const std::filesystem::path folder = folderText;

    std::error_code error;
    // Missing parents are created too; the error_code overload reports failure through failFatally
    // instead of throwing a filesystem exception.
    std::filesystem::create_directories(folder, error);
    if (error) {
        const std::string text = fmt::format("Error: Unable to create directory at {}. Please ensure that Zelvane "
                                             "Launcher is started with adequate user rights.",
                                             folderText);
        failFatally("startTorrent", text, text);
    }

    const TorrentManagerOptions options = buildTorrentManagerOptions();
    TorrentManager& torrents = torrentManager();
    // Only the first call starts the session and adds the torrent. Later calls keep the first
    // session and torrentId and only record the install folder in the config.
    if (!torrents.isStarted()) {
        torrents.startSession(options);
        torrentId = torrents.addTorrentAsync(manifest, folder);
    }

    // The whole config is read, changed and written back, so all other fields keep their current
    // values.
    LauncherConfig config = launcherManager->getLauncherConfig();
    // Stored as an absolute, lexically normalized path; for example, a relative "a/../b" is stored
    // as the current directory joined with "b".
    config.gameInstallationDir = std::filesystem::absolute(folder).lexically_normal().string();
    launcherManager->setLauncherConfig(config);
}

std::u16string NativeGamePage::getSessionInfoJSONString()
{
    // A snapshot of the session's state and error set, which the script polls as compact JSON
    // text.
    return scriptJsonText(sessionInfoJson(torrentManager().getSessionInfo()));
}

std::u16string NativeGamePage::getTorrentInfoJSONString()
{
    // Reads the torrent recorded in torrentId by startTorrent.
    return scriptJsonText(torrentInfoJson(torrentManager().getTorrentInfo(torrentId)));
}

bool NativeGamePage::createInstallDirectory(const std::u16string& path)
{
    const std::filesystem::path folder = sciter::utf8FromUtf16(path);
    logRecord("createInstallDirectory", LogLevel::Info,
              fmt::format("Creating the install directory at {}", folder.string()));

    std::error_code error;
    // A status error only logs a warning. The code still goes on to create the folder, and that
    // step's own error decides the result.
    const bool isFolder = std::filesystem::is_directory(std::filesystem::status(folder, error));
    if (error) {
        logRecord("createInstallDirectory", LogLevel::Warn, fmt::format("Is Directory Error: {}", error.message()));
    }
    if (!isFolder) {
        // create_directory makes only the last path element, so a missing parent makes this fail
        // and return false.
        std::filesystem::create_directory(folder, error);
        if (error) {
            logRecord("createInstallDirectory", LogLevel::Warn,
                      fmt::format("Create Directory Error: {}", error.message()));
            return false;
        }
    }
    // Reached both when the folder already existed and when it was just made; the group permission
    // is set in both cases.
    engineHandle.getManager<VirtualFileSystemManager>()->winOS_setFolderPermissionForUsersGroup(folder);
    return true;
}

void NativeGamePage::showFatalErrorMessageBox(const std::u16string& message)
{
    // Shows the script's text in a warning message box titled with BoxTitle.
    showWarningMessageBox(sciter::utf8FromUtf16(message), BoxTitle);
}

void NativeGamePage::updateSettings()
{
    const TorrentManagerOptions options = buildTorrentManagerOptions();
    TorrentManager& torrents = torrentManager();
    // Settings only reach a running session. Before startTorrent runs, nothing is applied, and
    // startTorrent later builds its own options from the same config.
    if (torrents.isStarted()) {
        torrents.applySettings(options);
    }
}

void NativeGamePage::forceRecheck()
{
    torrentManager().recheckTorrent(torrentId);
}

// The token never reaches a log record or a crash report: only the error text of the start does.
void NativeGamePage::launchKYGameClient(const std::u16string& sessionToken)
{
    const std::string token = sciter::utf8FromUtf16(sessionToken);
    // An empty token is treated as fatal before any process is created.
    if (token.empty()) {
        failFatally("launchKYGameClient",
                    "Error: Empty Launcher Session Token. This is a programming error. Please contact " +
                        std::string(settings::supportEmail),
                    "Error: Empty Launcher Session Token.");
    }
    const auto started =
        createProcess(GameClientProgram, gameClientArguments(token), DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT);
    // createProcess reports failure through a non-empty error text, which is appended to both the
    // user message and the log message.
    if (!started.error.empty()) {
        failFatally("launchKYGameClient", "Error: Unable to launch KY_GameClient.exe." + started.error,
                    "Unable to launch KY_GameClient.exe." + started.error);
    }
}

void NativeGamePage::sendToSentryTorrentError()
{
    // Each report carries the recorded torrent's current error messages, joined by newlines under
    // a heading.
    sendErrorEvent(errorText("Torrent Error Exception\n", torrentManager().getTorrentInfo(torrentId).errorMessages));
}

void NativeGamePage::sendToSentrySessionError()
{
    sendErrorEvent(errorText("Session Error Exception\n", torrentManager().getSessionInfo().errorMessages));
}

TorrentManagerOptions NativeGamePage::buildTorrentManagerOptions() const
{
    const LauncherConfig config = launcherManager->getLauncherConfig();
    TorrentManagerOptions options;
    // 0 when the config does not specify a port; otherwise the configured port.
    options.listenPort = config.bSpecifyListenPort ? config.listenPort : 0;
    // -1 means no local peer is configured; any other value adds one loopback peer on that port.
    if (localPeerPort != -1) {
        options.peersToConnect.push_back({"127.0.0.1", localPeerPort, EListenInterfaceType::Local});
    }
    // -1 is used when the limit is switched off. Otherwise the setting, given in kB/s, is
    // converted by bytesPerSecond.
    options.downloadRateLimit = config.bEnableDownloadRateLimit ? bytesPerSecond(config.downloadRateLimit) : -1;
    options.uploadRateLimit = config.bEnableUploadRateLimit ? bytesPerSecond(config.uploadRateLimit) : -1;
    options.bBanWebSeeds = false;
    options.bEnableNetworking = config.bP2PEnabled;
    options.bEnableLSD = false;
    options.bEnableDHT = false;
    // UPnP needs P2P switched on as well as its own switch; LSD, DHT and NAT-PMP are always off.
    options.bEnableUPNP = config.bP2PEnabled && config.bEnableUPNP;
    options.bEnableNATPMP = false;
    options.bAllowPrivilegedPorts = true;
    // Resume data use is on, with the fixed ResumeDataPath.
    options.bUtilizeResumeData = true;
    options.resumeDataPath = ResumeDataPath;
    return options;
}

TorrentManager& NativeGamePage::torrentManager() const
{
    // The manager pointer is dereferenced without a check, so the engine has to hold a
    // TorrentManager.
    return *engineHandle.getManager<TorrentManager>();
}

void NativeGamePage::failFatally(const char* function, const std::string& boxText, const std::string& logText,
                                 std::source_location location)
{
    // boxText goes to the user, and logText goes to the log record at the caller's line.
    endOnFatalError(engineHandle, boxText, logLocation(function, location), logText);
}

void NativeGamePage::logRecord(const char* function, LogLevel level, const std::string& message,
                               std::source_location location) const
{
    engineHandle.getManager<Logger>()->log(logLocation(function, location), level, false, "Zelvane::Launcher",
                                           message);
}

SourceLocation NativeGamePage::logLocation(const char* function, std::source_location location)
{
    // The file name is fixed and the line comes from the caller's source_location, so each record
    // names this file, the calling line and the given function name.
    return {"NativeGamePage.cpp", static_cast<int32_t>(location.line()), function};
}

}
