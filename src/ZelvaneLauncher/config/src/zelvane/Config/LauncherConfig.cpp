/*
 * Moves the launcher settings between the "LauncherConfig" TOML table, a JSON object and the
 * fields of LauncherConfig. Loading parses the whole file first, so a missing file, invalid UTF-8,
 * bad syntax or a missing table throws. Each key is then read on its own, so a missing or mistyped
 * key leaves its field unchanged. Saving builds the table in key order, puts the legal notice
 * first as a comment, converts line ends to CRLF and writes the file atomically; a failed write is
 * logged, not thrown.
 */
#include "zelvane/Config/LauncherConfig.h"

#include "SettingsFile.h"
#include "zelvane/Config/TomlValue.h"
#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/Launcher/BuildSettings.h"
#include "zelvane/Launcher/JsonNumbers.h"
#include "zelvane/Logging/Logger.h"

namespace zelvane {

namespace {

constexpr const char* tableName = "LauncherConfig";

// The int32 fields go through the uint32 reader: the file's integer keeps its low 32 bits.
void readInt32(const TomlValue& table, const std::string& key, int32_t& field)
{
    // Starting from the current value means a failed read leaves the field as it was. Example:
    // 2147483648 in the file becomes uint32 2147483648, then int32 -2147483648; -1 becomes
    // 4294967295, then -1 again.
    uint32_t value = static_cast<uint32_t>(field);
    if (getTomlValue<uint32_t>(table, key, value, true)) {
        field = static_cast<int32_t>(value);
    }
}

}

void LauncherConfig::loadFromFile(const std::filesystem::path& path)
{
    // Throws before any field changes, so an unreadable file leaves the whole config as it was.
    const TomlValue root = settings_file::parse(path);
    const TomlValue& table = settings_file::table(root, tableName);
    getTomlValue<std::string>(table, "configVersion", configVersion, true);
    getTomlValue<bool>(table, "bP2PEnabled", bP2PEnabled, true);
    getTomlValue<bool>(table, "bEnableUPNP", bEnableUPNP, true);
    getTomlValue<bool>(table, "bSpecifyListenPort", bSpecifyListenPort, true);
    readInt32(table, "listenPort", listenPort);
    getTomlValue<bool>(table, "bEnableDownloadRateLimit", bEnableDownloadRateLimit, true);
    readInt32(table, "downloadRateLimit", downloadRateLimit);
    getTomlValue<bool>(table, "bEnableUploadRateLimit", bEnableUploadRateLimit, true);
    readInt32(table, "uploadRateLimit", uploadRateLimit);
    getTomlValue<std::string>(table, "gameInstallationDir", gameInstallationDir, true);
}

std::string LauncherConfig::toTomlText() const
{
    TomlValue table = settings_file::emptyTable();
    table["configVersion"] = settings_file::versionValue(configVersion);
    table["bP2PEnabled"] = bP2PEnabled;
    table["bEnableUPNP"] = bEnableUPNP;
    table["bSpecifyListenPort"] = bSpecifyListenPort;
    // Stored as a signed TOML integer, so -1 is written as -1 and comes back unchanged through
    // readInt32.
    table["listenPort"] = toml::integer{listenPort};
    table["bEnableDownloadRateLimit"] = bEnableDownloadRateLimit;
    table["downloadRateLimit"] = toml::integer{downloadRateLimit};
    table["bEnableUploadRateLimit"] = bEnableUploadRateLimit;
    table["uploadRateLimit"] = toml::integer{uploadRateLimit};
    table["gameInstallationDir"] = gameInstallationDir;
    return settings_file::format(tableName, std::move(table));
}

void LauncherConfig::toToml(const std::filesystem::path& path, const EngineHandle& handle) const
{
    settings_file::createParentFolder(path, true);
    // The notice becomes the first comment line. Format's text begins with a line end, which
    // closes that line before the [LauncherConfig] header.
    const std::string text = settings_file::withCrLf("# " + std::string(settings::legalNotice) + toTomlText());
    // A truthy result means the write failed. The earlier file stays in place and the error is
    // only logged.
    if (writeFileAtomically(path, text)) {
        handle.getManager<Logger>()->log(SourceLocation::current(), LogLevel::Error, false, "Zelvane::Launcher",
                                         "Error: Unable to write " + path.string() +
                                             ". The launcher settings were not saved.");
    }
}

void to_json(nlohmann::json& json, const LauncherConfig& config)
{
    json = nlohmann::json{
        {"configVersion", config.configVersion},
        {"bP2PEnabled", config.bP2PEnabled},
        {"bEnableUPNP", config.bEnableUPNP},
        {"bSpecifyListenPort", config.bSpecifyListenPort},
        {"listenPort", config.listenPort},
        {"bEnableDownloadRateLimit", config.bEnableDownloadRateLimit},
        {"downloadRateLimit", config.downloadRateLimit},
        {"bEnableUploadRateLimit", config.bEnableUploadRateLimit},
        {"uploadRateLimit", config.uploadRateLimit},
        {"gameInstallationDir", config.gameInstallationDir},
    };
}

// Each key is read with at(), so a missing key throws out_of_range after the fields before it have
// already been assigned. The int32 fields truncate 6881.9 to 6881, keep the low 32 bits of
// 4294967297 (giving 1), and throw out_of_range for 1e68.
void from_json(const nlohmann::json& json, LauncherConfig& config)
{
    json.at("configVersion").get_to(config.configVersion);
    json.at("bP2PEnabled").get_to(config.bP2PEnabled);
    json.at("bEnableUPNP").get_to(config.bEnableUPNP);
    json.at("bSpecifyListenPort").get_to(config.bSpecifyListenPort);
    config.listenPort = int32FromJson(json.at("listenPort"));
    json.at("bEnableDownloadRateLimit").get_to(config.bEnableDownloadRateLimit);
    config.downloadRateLimit = int32FromJson(json.at("downloadRateLimit"));
    json.at("bEnableUploadRateLimit").get_to(config.bEnableUploadRateLimit);
    config.uploadRateLimit = int32FromJson(json.at("uploadRateLimit"));
    json.at("gameInstallationDir").get_to(config.gameInstallationDir);
}

}
