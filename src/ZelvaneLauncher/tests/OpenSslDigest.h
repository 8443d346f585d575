#pragma once

#include <string>

#include <openssl/evp.h>

#include "zelvane/Codec/Base64Url.h"

namespace zelvane::testing {

// base64url of a digest computed by OpenSSL, a second implementation to check ours against.
inline std::string openSslDigestText(const EVP_MD* algorithm, const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr);
    return base64url::encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}
