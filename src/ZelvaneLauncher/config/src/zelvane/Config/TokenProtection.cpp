/*
 * Encrypts a remembered token with AES-256-GCM into "=protected:" + store tag + base64url(nonce ||
 * ciphertext || tag). The store tag is "keyring:" when the Secret Service supplied the key and
 * "file:" when the key file did. protect tries the keyring first unless ZELVANE_TOKEN_KEY_STORE is
 * "file", and otherwise falls back to the key file. unprotect takes the key from the store its tag
 * names, and gives nothing when that key is missing or the value fails authentication.
 */
#include "TokenProtection.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "KeyStores.h"
#include "zelvane/Codec/Base64Url.h"

namespace zelvane::token_protection {

namespace {

constexpr std::string_view keyringTag = "keyring:";
constexpr std::string_view keyFileTag = "file:";
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool keyringAllowed()
{
    // Only the exact value "file" turns the keyring off; unset or any other value allows it.
    const char* store = std::getenv("ZELVANE_TOKEN_KEY_STORE");
    return !(store && std::string_view(store) == "file");
}

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) {
        throw std::runtime_error("Token protection: no cipher context.");
    }
    return context;
}

// nonce || ciphertext || tag; the mark and the key store's tag are authenticated with it.
std::vector<uint8_t> seal(const Key& key, std::string_view header, const std::string& token)
{
    // Example: a 20-byte token gives 12 + 20 + 16 = 48 bytes, which base64url writes as 64
    // characters.
    std::vector<uint8_t> sealed(nonceSize + token.size() + tagSize);
    // A fresh random nonce for every seal, so protecting the same token twice gives different
    // text.
    if (RAND_bytes(sealed.data(), nonceSize) != 1) {
        throw std::runtime_error("Token protection: no random nonce.");
    }
    CipherContext context = newContext();
    int length = 0;
    uint8_t* out = sealed.data() + nonceSize;
    // Passing a null output to the first update feeds the header as authenticated data. Changing
    // the tag from "file:" to "keyring:" therefore makes the tag check fail. The GCM final step
    // adds no bytes.
    const bool sealedWell =
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const uint8_t*>(header.data()),
                          static_cast<int>(header.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), out, &length, reinterpret_cast<const uint8_t*>(token.data()),
                          static_cast<int>(token.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out + token.size()) == 1;
    if (!sealedWell) {
        throw std::runtime_error("Token protection: encryption failed.");
    }
    return sealed;
}

std::optional<std::string> open(const Key& key, std::string_view header, std::vector<uint8_t> sealed)
{
    // Shorter than a nonce plus a tag (28 bytes) cannot be a sealed value.
    if (sealed.size() < nonceSize + tagSize) {
        return std::nullopt;
    }
    const size_t textSize = sealed.size() - nonceSize - tagSize;
    std::string token(textSize, '\0');
    uint8_t* text = reinterpret_cast<uint8_t*>(token.data());
    uint8_t* tag = sealed.data() + nonceSize + textSize;
    CipherContext context = newContext();
    int length = 0;
    const bool openedWell =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const uint8_t*>(header.data()),
                          static_cast<int>(header.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), text, &length, sealed.data() + nonceSize, static_cast<int>(textSize)) ==
            1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag) == 1 &&
        EVP_DecryptFinal_ex(context.get(), text + length, &length) == 1;
    if (!openedWell) {
        return std::nullopt;
    }
    return token;
}

std::string protectWith(const Key& key, std::string_view storeTag, const std::string& token)
{
    const std::string header = std::string(mark) + std::string(storeTag);
    return header + base64url::encode(seal(key, header, token));
}

}

bool isProtected(std::string_view stored)
{
    return stored.starts_with(mark);
}

std::string protect(const std::string& token, const std::filesystem::path& keyFolder)
{
    // An empty token stays empty, so "no token" needs no key at all.
    if (token.empty()) {
        return token;
    }
    if (keyringAllowed()) {
        if (const KeyringAnswer answer = readOrCreateKeyringKey(keyFolder); answer.key) {
            return protectWith(*answer.key, keyringTag, token);
        }
    }
    // Reached when the keyring is disabled or gives no key. This throws when the key file cannot
    // be created.
    return protectWith(readOrCreateKeyFile(keyFolder), keyFileTag, token);
}

std::optional<std::string> unprotect(const std::string& stored, const std::filesystem::path& keyFolder)
{
    if (!isProtected(stored)) {
        // Clear text passes through unchanged, including "".
        return stored;
    }
    const std::string_view rest = std::string_view(stored).substr(mark.size());
    std::optional<Key> key;
    std::string_view storeTag;
    // An unknown tag leaves key empty, so the value gives nothing.
    if (rest.starts_with(keyFileTag)) {
        storeTag = keyFileTag;
        key = readKeyFile(keyFolder);
    } else if (rest.starts_with(keyringTag)) {
        storeTag = keyringTag;
        // With the keyring turned off, keyring-sealed values give nothing rather than touching the
        // Secret Service.
        key = keyringAllowed() ? readKeyringKey(keyFolder).key : std::nullopt;
    }
    if (!key) {
        return std::nullopt;
    }
    try {
        const std::string header = std::string(mark) + std::string(storeTag);
        return open(*key, header, base64url::decode(rest.substr(storeTag.size())));
    } catch (const base64url::ParseError&) {
        return std::nullopt;
    }
}

}
