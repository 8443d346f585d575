#pragma once

#include <string>

#include "zelvane/Foundation/Win32Result.h"

namespace zelvane {

// UTF-8 to UTF-16. Every element of the wide text holds one UTF-16 code unit,
// also where wchar_t is wider: code points above U+FFFF become surrogate
// pairs. Invalid UTF-8 does not fail: each maximal invalid subpart becomes one
// U+FFFD. The only error is "InvalidParameter", for texts of 2 GiB or more.
Win32Result<std::wstring> utf8ToUtf16(const std::string& text);

}
