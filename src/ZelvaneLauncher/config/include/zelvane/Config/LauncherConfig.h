#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "zelvane/Engine/EngineHandle.h"

namespace zelvane {

// The network and installation settings, kept in "launcher_config.toml".
struct LauncherConfig {
    std::string configVersion = "1.0.0pa";
    bool bP2PEnabled = false;
    bool bEnableUPNP = false;
    bool bSpecifyListenPort = false;
    int32_t listenPort = 0;
    bool bEnableDownloadRateLimit = false;
    int32_t downloadRateLimit = 4000; // kB/s, 1 kB = 1000 bytes
    bool bEnableUploadRateLimit = false;
    int32_t uploadRateLimit = 2000; // kB/s, 1 kB = 1000 bytes
    std::string gameInstallationDir;

    // Fills the record from the table "LauncherConfig" of the file. Keys that are missing or
    // of another type leave their fields as they were, so an older layout loads what it has.
    // Throws when the file is not a readable regular file, is not TOML or lacks the table.
    void loadFromFile(const std::filesystem::path& path);

    // The table "LauncherConfig" as TOML text with "\n" line ends, without the notice line.
    std::string toTomlText() const;

    // Writes the notice line and the table to `path` with CR LF line ends, creating the folders.
    // The file is replaced whole or not at all: one that cannot be written is logged through the
    // handle's Logger and keeps its former content.
    void toToml(const std::filesystem::path& path, const EngineHandle& handle) const;
};

// Compact JSON object, keys in byte order.
void to_json(nlohmann::json& json, const LauncherConfig& config);
// Every key required; integers keep their low 32 bits, floating values are cut toward zero
// and must then fit in 32 bits (see `int32FromJson`).
void from_json(const nlohmann::json& json, LauncherConfig& config);

}
