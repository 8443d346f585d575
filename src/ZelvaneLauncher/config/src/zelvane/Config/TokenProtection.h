#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The remembered token at rest: AES-256-GCM under a random per-user key, kept in the
// Secret Service where a session keyring answers, otherwise in a key file that only the
// user can read. The environment variable ZELVANE_TOKEN_KEY_STORE=file skips the keyring.
namespace zelvane::token_protection {

using Key = std::array<uint8_t, 32>;

// Every protected value begins with this mark. Remembered tokens are cookie values taken
// from between the first and second "=" of the cookie, so no clear token begins with "=".
inline constexpr std::string_view mark = "=protected:";

bool isProtected(std::string_view stored);

// The protected form of `token` ("" stays ""); the key belongs to `keyFolder`.
// Throws a runtime error when no key can be made or the encryption fails.
std::string protect(const std::string& token, const std::filesystem::path& keyFolder);

// A clear value is the token itself; a protected one is opened with the key of `keyFolder`,
// or gives nothing when that key is gone or the value was tampered with.
std::optional<std::string> unprotect(const std::string& stored, const std::filesystem::path& keyFolder);

}
