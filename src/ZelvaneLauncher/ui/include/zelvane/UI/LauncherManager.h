#pragma once

#include <filesystem>
#include <functional>
#include <source_location>
#include <string>

#include <nlohmann/json.hpp>

#include "zelvane/Config/LauncherConfig.h"
#include "zelvane/Config/UserSecretConfig.h"
#include "zelvane/Engine/EngineHandle.h"
#include "zelvane/Logging/LogTypes.h"
#include "zelvane/UI/ScriptAsset.h"

namespace zelvane {

// Global script object "LauncherManager": owns the launcher settings and the remembered login
// while the window is open, keeps the session token of this run and forwards the pages' log
// lines. Everything runs on the main thread; there is no lock.
class LauncherManager : public ScriptAsset {
public:
    explicit LauncherManager(EngineHandle handle);

    const ScriptPassport* getPassport() override;

    // Loads both settings files, or writes the defaults where a file is missing, holds another
    // settings version, or cannot be read (that file is kept beside, renamed ".bad-<time>").
    // Needs the mounts "/LauncherConfigDir" and "/UserSecretsDir".
    void onStart();

    void log(const std::u16string& text);
    void updateLauncherConfig(const std::u16string& settingsJSON);
    void updateUserSecretsConfig(const std::u16string& secretsJSON);
    std::u16string getLauncherConfigSerializedJSONString();
    std::u16string getUserSecretsConfigSerializedJSON();
    void setAccountSessionLoginReplyJSON(const std::u16string& replyJSON, const std::u16string& sessionToken);
    std::u16string getSessionToken();
    void deleteSessionToken();

    LauncherConfig getLauncherConfig() const;
    // Replaces every field, configVersion included, and writes the file.
    void setLauncherConfig(const LauncherConfig& config);

private:
    enum class FileRead { Loaded, SetAside, LeftInPlace };

    void startLauncherConfig();
    void startUserSecretConfig();
    // Loads `file` into `config`, or writes the defaults; true when the file's settings were adopted.
    template <class Config>
    bool startSettingsFile(const char* name, const std::filesystem::path& file, Config& config,
                           const std::function<void(Config&)>& load);
    FileRead readSettingsFile(const std::filesystem::path& file, const std::function<void()>& load);
    std::filesystem::path launcherConfigPath() const;
    std::filesystem::path userSecretsPath() const;
    void logRecord(const std::string& message, LogLevel level = LogLevel::Info,
                   std::source_location location = std::source_location::current());

    EngineHandle handle;
    LauncherConfig launcherConfig;
    UserSecretConfig userSecretConfig;
    bool loginReplyReceived = false;
    nlohmann::json loginReply;
    std::string sessionToken;
};

}
