/*
 * Loads and saves the remembered login: email, remember flag and auth token. The token is stored
 * protected, with its key tied to the settings file's folder, so load and save find the same key.
 * The file is written atomically with mode 0600.
 */
#include "zelvane/Config/UserSecretConfig.h"

#include <stdexcept>

#include "SettingsFile.h"
#include "TokenProtection.h"
#include "zelvane/Config/TomlValue.h"
#include "zelvane/FileSystem/AtomicFile.h"
#include "zelvane/Logging/FlushLogAndExit.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/Utility/MessageBox.h"

namespace zelvane {

namespace {

constexpr const char* tableName = "UserSecretConfig";

}

bool UserSecretConfig::loadFromFile(const std::filesystem::path& path)
{
    const TomlValue root = settings_file::parse(path);
    const TomlValue& table = settings_file::table(root, tableName);
    // Every read passes false, so a missing or mistyped key throws.
    getTomlValue<std::string>(table, "configVersion", configVersion, false);
    getTomlValue<std::string>(table, "lastUserEmail", lastUserEmail, false);
    getTomlValue<bool>(table, "bRememberUser", bRememberUser, false);
    std::string storedToken;
    getTomlValue<std::string>(table, "lastAuthToken", storedToken, false);
    // A token whose key is gone or that fails authentication loads as "".
    lastAuthToken = token_protection::unprotect(storedToken, path.parent_path()).value_or("");
    // True when the file held a non-empty token in clear text, which the next save writes in
    // protected form.
    return !storedToken.empty() && !token_protection::isProtected(storedToken);
}

std::string UserSecretConfig::toTomlText(const std::filesystem::path& keyFolder) const
{
    TomlValue table = settings_file::emptyTable();
    table["configVersion"] = settings_file::versionValue(configVersion);
    table["lastUserEmail"] = lastUserEmail;
    table["bRememberUser"] = bRememberUser;
    // This may throw a runtime error when no key can be made.
    table["lastAuthToken"] = token_protection::protect(lastAuthToken, keyFolder);
    return settings_file::format(tableName, std::move(table));
}

void UserSecretConfig::toToml(const std::filesystem::path& path, const EngineHandle& handle) const
{
    settings_file::createParentFolder(path, false);
    const std::string text = settings_file::withCrLf(toTomlText(path.parent_path()));
    // Only the user may read the file, also when an earlier version left it open to others.
    const auto failure = writeFileAtomically(path, text, {.mode = std::filesystem::perms(0600)});
    if (!failure) {
        return;
    }
    // Failing to create the file shows a warning, logs the error and exits through
    // flushLogAndExit. Any other failed step throws with the system error message.
    if (failure->step == AtomicWriteError::Step::Create) {
        showWarningMessageBox("Error: Unable to create " + path.string(), "Zelvane Launcher");
        handle.getManager<Logger>()->log(SourceLocation::current(), LogLevel::Error, false,
                                         "Zelvane::Launcher",
                                         "Error: Unable to create " + path.string() + ". Aborting application.");
        flushLogAndExit();
    }
    throw std::runtime_error("Error: Unable to write " + path.string() + ": " + failure->code.message());
}

}
