#pragma once

#include <string>
#include <string_view>

namespace zelvane::sciter {

// Conversions between the engine's UTF-16 strings and the UTF-8 text of the rest of the system.
// Malformed input (a stray byte, a lone surrogate) becomes U+FFFD, so a conversion never fails.
std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);

}
