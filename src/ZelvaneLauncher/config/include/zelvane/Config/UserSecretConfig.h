#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "zelvane/Engine/EngineHandle.h"

namespace zelvane {

// The remembered login, kept in "user_secrets_config.toml". The token is held in clear here
// and in the JSON form; in the file it is stored protected for the current user.
struct UserSecretConfig {
    std::string configVersion = "1.0.0pa";
    std::string lastUserEmail;
    bool bRememberUser = false;
    std::string lastAuthToken;

    // Fills the record from the table "UserSecretConfig"; every key is required (the TOML
    // library's missing-key or type error otherwise). A protected token that can no longer be
    // opened (its key is gone) loads as "". Answers true when the file held a non-empty token
    // in clear text, written by an earlier version: the caller rewrites the file to protect it.
    bool loadFromFile(const std::filesystem::path& path);

    // The table "UserSecretConfig" as TOML text with "\n" line ends; the token is protected
    // with the key that belongs to `keyFolder` (the folder of the secrets file).
    std::string toTomlText(const std::filesystem::path& keyFolder) const;

    // Writes the file (mode 0600, CR LF line ends), creating the folders; the file is replaced
    // whole or not at all. A file that cannot be created ends the process after a warning box
    // and an error record through the handle's Logger; one that cannot be written whole keeps
    // its former content and raises a runtime error.
    void toToml(const std::filesystem::path& path, const EngineHandle& handle) const;
};

// JSON form: one key per field in byte order, the token in clear. Reading requires every key.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(UserSecretConfig, configVersion, lastUserEmail, bRememberUser, lastAuthToken)

}
