#pragma once

#include "sciter/SciterApi.h"

// The program's interface archives, opened over bytes that the program keeps.

namespace zelvane::sciter::engine {

ArchiveHandle SciterOpenArchive(const unsigned char* bytes, std::uint32_t length);
bool SciterGetArchiveItem(ArchiveHandle archive, const char16_t* path, const unsigned char** data,
                          std::uint32_t* length);
bool SciterCloseArchive(ArchiveHandle archive);

}
