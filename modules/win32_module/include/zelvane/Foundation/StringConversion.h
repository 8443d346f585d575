#pragma once

#include <string>
#include <string_view>

#include "zelvane/Foundation/Win32Result.h"

namespace zelvane {

// UTF-8 to UTF-16. Every element of the wide text holds one UTF-16 code unit,
// also where wchar_t is wider: code points above U+FFFF become surrogate
// pairs. Invalid UTF-8 does not fail: each maximal invalid subpart becomes one
// U+FFFD. The only error is "InvalidParameter", for texts of 2 GiB or more.
Win32Result<std::wstring> utf8ToUtf16(const std::string& text);

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view text);

// The text with each byte of an ill-formed sequence written as "\xNN" (upper-case
// hex digits) and everything else as it is: a name that is not UTF-8, made fit
// for a message or a log line.
std::string escapeInvalidUtf8(std::string_view text);

}
