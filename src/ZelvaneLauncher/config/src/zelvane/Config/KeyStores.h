#pragma once

#include <filesystem>
#include <optional>

#include "TokenProtection.h"

namespace zelvane::token_protection {

// The key file "user_secrets.key" in `folder`: a regular file of exactly 32 bytes, owned by
// the user and readable by nobody else; anything else is not a key.
std::optional<Key> readKeyFile(const std::filesystem::path& folder);
// Reads the key file, or creates it atomically (mode 0600) with a fresh random key. A file
// in its place that is not a private key is replaced.
Key readOrCreateKeyFile(const std::filesystem::path& folder);

// Answer of the Secret Service; `answered` is false when no keyring answered in time.
struct KeyringAnswer {
    bool answered = false;
    std::optional<Key> key;
};
// The key stored for `folder`, or a fresh one stored there when none is.
KeyringAnswer readOrCreateKeyringKey(const std::filesystem::path& folder);
KeyringAnswer readKeyringKey(const std::filesystem::path& folder);

Key randomKey();

}
