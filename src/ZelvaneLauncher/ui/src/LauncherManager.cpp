/*
 * Holds the launcher settings and the remembered login in memory and keeps each of their two
 * files, under the mounted config and secrets folders, in step with them. onStart must run first:
 * for each file, startSettingsFile adopts a readable file of the current version and otherwise
 * falls back to the defaults, and readSettingsFile moves an unreadable file aside. After that,
 * page scripts use the method table in getPassport to read or replace either settings set as JSON
 * text, and each settings change is written to its file at once. The session token and login reply
 * live only in memory.
 */
#include "zelvane/UI/LauncherManager.h"

#include <array>
#include <chrono>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "sciter/SciterText.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/UI/ScriptJson.h"
#include "zelvane/UI/ScriptMethod.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

namespace zelvane {

namespace {

// A free name beside `file` for a settings file that could not be read.
std::filesystem::path setAsidePath(const std::filesystem::path& file)
{
    // The name is the settings path plus ".bad-" and the current UTC time as year, month, day,
    // "T", hours, minutes, seconds and "Z".
    const std::string stem =
        file.string() + ".bad-" + fmt::format("{:%Y%m%dT%H%M%SZ}", fmt::gmtime(std::chrono::system_clock::now()));
    std::filesystem::path candidate = stem;
    // If that name is taken, "-2", "-3" and so on are tried in turn, so an earlier set-aside copy
    // from the same second is not overwritten.
    for (int number = 2; std::filesystem::exists(candidate); ++number) {
        candidate = stem + "-" + std::to_string(number);
    }
    return candidate;
}

}

LauncherManager::LauncherManager(EngineHandle handle) : handle(std::move(handle)) {}

const ScriptPassport* LauncherManager::getPassport()
{
    // Scripts can call only these eight methods; onStart, getLauncherConfig and setLauncherConfig
    // are for native callers.
    static const std::array methods{
        scriptMethod<&LauncherManager::log>("log"),
        scriptMethod<&LauncherManager::updateLauncherConfig>("updateLauncherConfig"),
        scriptMethod<&LauncherManager::updateUserSecretsConfig>("updateUserSecretsConfig"),
        scriptMethod<&LauncherManager::getLauncherConfigSerializedJSONString>("getLauncherConfigSerializedJSONString"),
        scriptMethod<&LauncherManager::getUserSecretsConfigSerializedJSON>("getUserSecretsConfigSerializedJSON"),
        scriptMethod<&LauncherManager::setAccountSessionLoginReplyJSON>("setAccountSessionLoginReplyJSON"),
        scriptMethod<&LauncherManager::getSessionToken>("getSessionToken"),
        scriptMethod<&LauncherManager::deleteSessionToken>("deleteSessionToken"),
    };
    static ScriptPassport passport = makeScriptPassport(methods);
    return withClassName(passport, "LauncherManager");
}

void LauncherManager::onStart()
{
    logRecord("Launcher Manager is starting...");
    logRecord("Launcher Manager: Checking LauncherConfig");
    startLauncherConfig();
    startUserSecretConfig();
}

void LauncherManager::startLauncherConfig()
{
    const std::filesystem::path file = launcherConfigPath();
    startSettingsFile<LauncherConfig>("LauncherConfig", file, launcherConfig,
                                      [&](LauncherConfig& loaded) { loaded.loadFromFile(file); });
}

void LauncherManager::startUserSecretConfig()
{
    const std::filesystem::path file = userSecretsPath();
    // Set from the loader's return value; the loader runs only when the file exists, so this stays
    // false otherwise.
    bool tokenInClear = false;
    const bool adopted = startSettingsFile<UserSecretConfig>(
        "UserSecretsConfig", file, userSecretConfig,
        [&](UserSecretConfig& loaded) { tokenInClear = loaded.loadFromFile(file); });
    // When the loader returned true and the file's settings were adopted, the file is rewritten
    // from them to protect the remembered token.
    if (adopted && tokenInClear) {
        logRecord(fmt::format("Launcher Manager: Protecting the remembered token in UserSecretsConfig at path {}.",
                              file.string()));
        userSecretConfig.toToml(file, handle);
    }
}

// A missing file gets the defaults. A readable one of this settings version is adopted; any
// other brings the defaults, which replace the file unless it had to stay where it is.
template <class Config>
bool LauncherManager::startSettingsFile(const char* name, const std::filesystem::path& file, Config& config,
                                        const std::function<void(Config&)>& load)
{
    // Anything that is not a regular file, including a path that does not exist, counts as missing
    // and gets the defaults written.
    if (!std::filesystem::is_regular_file(std::filesystem::status(file))) {
        logRecord(fmt::format("Launcher Manager: {} not found at path {}. Creating default file.", name,
                              file.string()));
        config.toToml(file, handle);
        return false;
    }
    // Loading into a separate object leaves the held settings untouched until the version check
    // passes.
    Config loaded;
    const FileRead read = readSettingsFile(file, [&] { load(loaded); });
    if (read == FileRead::Loaded) {
        logRecord(fmt::format("Launcher Manager: Reading existing {} at path {}.", name, file.string()));
        if (loaded.configVersion == config.configVersion) {
            config = loaded;
            return true;
        }
        logRecord(fmt::format("Launcher Manager: Version mismatch on {} using default instead.", name));
    }
    // Reached after a version mismatch and after an unreadable file alike; the held settings
    // become the defaults even when the file is left in place.
    config = Config{};
    if (read != FileRead::LeftInPlace) {
        config.toToml(file, handle);
    }
    return false;
}

// A settings file that cannot be read must not stop the start: it is moved aside, so nothing
// of it is lost, and the defaults take its place. One that cannot even be moved stays where it
// is and is not overwritten.
LauncherManager::FileRead LauncherManager::readSettingsFile(const std::filesystem::path& file,
                                                            const std::function<void()>& load)
{
    // Only std::exception types are caught; anything else the loader throws escapes to the caller.
    try {
        load();
        return FileRead::Loaded;
    } catch (const std::exception& error) {
        const std::filesystem::path aside = setAsidePath(file);
        std::error_code renameError;
        // The error_code overload keeps a failed rename from throwing, so the start goes on either
        // way.
        std::filesystem::rename(file, aside, renameError);
        if (renameError) {
            logRecord(fmt::format("Launcher Manager: Unable to read {} ({}) or to move it aside ({}). Using default "
                                  "instead and leaving the file as it is.",
                                  file.string(), error.what(), renameError.message()),
                      LogLevel::Warn);
            return FileRead::LeftInPlace;
        }
        logRecord(fmt::format("Launcher Manager: Unable to read {} ({}). Kept it as {} and using default instead.",
                              file.string(), error.what(), aside.string()),
                  LogLevel::Warn);
        return FileRead::SetAside;
    }
}

void LauncherManager::log(const std::u16string& text)
{
    logRecord(fmt::format("Sciter.JS: {}", sciter::utf8FromUtf16(text)));
}

void LauncherManager::updateLauncherConfig(const std::u16string& settingsJSON)
{
    LauncherConfig updated;
    // A parse error throws before anything is replaced, so the held settings and the file stay as
    // they were.
    from_json(parseScriptJson(settingsJSON), updated);
    // The page cannot change the settings version; it is copied from the held settings.
    updated.configVersion = launcherConfig.configVersion;
    launcherConfig = updated;
    launcherConfig.toToml(launcherConfigPath(), handle);
}

void LauncherManager::updateUserSecretsConfig(const std::u16string& secretsJSON)
{
    UserSecretConfig updated;
    from_json(parseScriptJson(secretsJSON), updated);
    updated.configVersion = userSecretConfig.configVersion;
    userSecretConfig = updated;
    userSecretConfig.toToml(userSecretsPath(), handle);
}

std::u16string LauncherManager::getLauncherConfigSerializedJSONString()
{
    return sciter::utf16FromUtf8(nlohmann::json(launcherConfig).dump());
}

std::u16string LauncherManager::getUserSecretsConfigSerializedJSON()
{
    return sciter::utf16FromUtf8(nlohmann::json(userSecretConfig).dump());
}

void LauncherManager::setAccountSessionLoginReplyJSON(const std::u16string& replyJSON,
                                                      const std::u16string& newSessionToken)
{
    // The flag and token are set before the reply is parsed, so a malformed reply throws after
    // they changed and leaves the previous loginReply.
    loginReplyReceived = true;
    sessionToken = sciter::utf8FromUtf16(newSessionToken);
    loginReply = parseScriptJson(replyJSON);
}

std::u16string LauncherManager::getSessionToken()
{
    return sciter::utf16FromUtf8(sessionToken);
}

void LauncherManager::deleteSessionToken()
{
    // Only the remembered token in the secrets file is cleared; this run's sessionToken is kept,
    // so getSessionToken still returns it.
    userSecretConfig.lastAuthToken.clear();
    userSecretConfig.toToml(userSecretsPath(), handle);
}

LauncherConfig LauncherManager::getLauncherConfig() const
{
    return launcherConfig;
}

void LauncherManager::setLauncherConfig(const LauncherConfig& config)
{
    // Unlike updateLauncherConfig, this keeps the caller's configVersion.
    launcherConfig = config;
    launcherConfig.toToml(launcherConfigPath(), handle);
}

std::filesystem::path LauncherManager::launcherConfigPath() const
{
    // The mount is resolved again on every call.
    return handle.getManager<VirtualFileSystemManager>()->resolvePath("/LauncherConfigDir") / "launcher_config.toml";
}

std::filesystem::path LauncherManager::userSecretsPath() const
{
    return handle.getManager<VirtualFileSystemManager>()->resolvePath("/UserSecretsDir") /
           "user_secrets_config.toml";
}

void LauncherManager::logRecord(const std::string& message, LogLevel level, std::source_location location)
{
    // The caller's source_location, taken by the default argument, is passed on so the record
    // names the calling line.
    handle.getManager<Logger>()->log(SourceLocation::current(location), level, false,
                                     "Zelvane::Launcher", message);
}

}
