#pragma once

#include <string>
#include <string_view>

namespace zelvane::sciter {

// Conversions between the engine's UTF-16 strings and the UTF-8 text of the rest of the system.
// Malformed input (a stray byte, a lone surrogate) becomes U+FFFD, so a conversion never fails.
std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);
// The first `units` code units of `text` in UTF-16 (fewer when the text ends first, or when
// its next character takes two units where one is left), and how many bytes of `text` they took.
std::u16string utf16FromUtf8(std::string_view text, std::size_t units, std::size_t& bytesRead);

// JSON text that a page's script made (JSON.stringify), with every "\u" escape of a surrogate
// without its partner inside its strings written as "\ufffd"; anything else, malformed text
// included, stays as it is. JSON.stringify writes such an escape for a string that holds a
// lone surrogate, which UTF-8 cannot hold and JSON readers refuse: read so, it means what the
// conversions above make of a lone surrogate.
std::string withLoneSurrogateEscapesReplaced(std::string_view json);

}
