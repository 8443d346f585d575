#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::base64url {

// Text that is not base64url: a symbol outside the URL-safe alphabet, wrong
// "=" padding, a last block of a single symbol, or a last block whose unused
// bits are not zero ("AB" for the byte that only "AA" spells).
class ParseError : public std::domain_error {
public:
    using std::domain_error::domain_error;
};

// Base64url (RFC 4648, section 5) without padding.
std::string encode(const std::vector<uint8_t>& bytes);
std::string encode(std::string_view bytes);

// Accepts text without padding and text with correct "=" padding; throws ParseError otherwise.
std::vector<uint8_t> decode(std::string_view text);

}
