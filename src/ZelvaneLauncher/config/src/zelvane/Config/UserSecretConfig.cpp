#include "zelvane/Config/UserSecretConfig.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SettingsFile.h"
#include "TokenProtection.h"
#include "zelvane/Config/TomlValue.h"
#include "zelvane/Logging/FlushLogAndExit.h"
#include "zelvane/Logging/Logger.h"

namespace zelvane {

namespace {

constexpr const char* tableName = "UserSecretConfig";

// Only the user may read the file, also when an earlier version left it open to others.
int openPrivately(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
    }
    return fd;
}

// Truncating open first; failing that, create the file, then open it for reading and writing.
int openForWriting(const std::filesystem::path& path)
{
    const int fd = openPrivately(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd >= 0) {
        return fd;
    }
    if (const int created = openPrivately(path, O_WRONLY | O_CREAT); created >= 0) {
        ::close(created);
    }
    return openPrivately(path, O_RDWR);
}

void writeWhole(int fd, const std::string& text, const std::filesystem::path& path)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw std::runtime_error("Error: Unable to write " + path.string() + ": " + std::strerror(errno));
        }
        written += static_cast<size_t>(count);
    }
    if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        throw std::runtime_error("Error: Unable to write " + path.string() + ": " + std::strerror(errno));
    }
}

}

bool UserSecretConfig::loadFromFile(const std::filesystem::path& path)
{
    const TomlValue root = settings_file::parse(path);
    const TomlValue& table = settings_file::table(root, tableName);
    getTomlValue<std::string>(table, "configVersion", configVersion, false);
    getTomlValue<std::string>(table, "lastUserEmail", lastUserEmail, false);
    getTomlValue<bool>(table, "bRememberUser", bRememberUser, false);
    std::string storedToken;
    getTomlValue<std::string>(table, "lastAuthToken", storedToken, false);
    lastAuthToken = token_protection::unprotect(storedToken, path.parent_path()).value_or("");
    return !storedToken.empty() && !token_protection::isProtected(storedToken);
}

std::string UserSecretConfig::toTomlText(const std::filesystem::path& keyFolder) const
{
    TomlValue table = settings_file::emptyTable();
    table["configVersion"] = settings_file::versionValue(configVersion);
    table["lastUserEmail"] = lastUserEmail;
    table["bRememberUser"] = bRememberUser;
    table["lastAuthToken"] = token_protection::protect(lastAuthToken, keyFolder);
    return settings_file::format(tableName, std::move(table));
}

void UserSecretConfig::toToml(const std::filesystem::path& path, const EngineHandle& handle) const
{
    settings_file::createParentFolder(path, false);
    const std::string text = settings_file::withCrLf(toTomlText(path.parent_path()));
    const int fd = openForWriting(path);
    if (fd < 0) {
        handle.getManager<Logger>()->log(SourceLocation{"UserSecretConfig.cpp", 42, "toToml"}, LogLevel::Error, false,
                                         "Zelvane::Launcher",
                                         "Error: Unable to create " + path.string() + ". Aborting application.");
        flushLogAndExit();
    }
    try {
        writeWhole(fd, text, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

void to_json(nlohmann::json& json, const UserSecretConfig& config)
{
    json = nlohmann::json{
        {"configVersion", config.configVersion},
        {"lastUserEmail", config.lastUserEmail},
        {"bRememberUser", config.bRememberUser},
        {"lastAuthToken", config.lastAuthToken},
    };
}

void from_json(const nlohmann::json& json, UserSecretConfig& config)
{
    json.at("configVersion").get_to(config.configVersion);
    json.at("lastUserEmail").get_to(config.lastUserEmail);
    json.at("bRememberUser").get_to(config.bRememberUser);
    json.at("lastAuthToken").get_to(config.lastAuthToken);
}

}
