/*
 * Holds the one archive open in the process and answers page addresses with its members. Opening
 * another archive first closes the current one, and a handle of 0 means none is open.
 */
#include "sciter/SciterArchive.h"

#include "sciter/Archive.h"
#include "sciter/SciterText.h"

namespace zelvane::sciter {

SciterArchive& SciterArchive::instance()
{
    static SciterArchive archive;
    return archive;
}

bool SciterArchive::open(const unsigned char* bytes, std::uint32_t length)
{
    close();
    handle = SAPI()->SciterOpenArchive(bytes, length);
    return handle != 0;
}

void SciterArchive::close()
{
    if (handle != 0) {
        SAPI()->SciterCloseArchive(handle);
        handle = 0;
    }
}

std::optional<std::span<const unsigned char>> SciterArchive::get(std::u16string_view address) const
{
    // The address is mapped to a member path in UTF-8, then the path goes back to UTF-16 for the
    // engine; an unmapped address or no open archive gives nullopt.
    const std::optional<std::string> path = memberPathOfAddress(utf8FromUtf16(address));
    if (handle == 0 || !path) {
        return std::nullopt;
    }
    const std::u16string widePath = utf16FromUtf8(*path);
    const unsigned char* data = nullptr;
    std::uint32_t length = 0;
    if (!SAPI()->SciterGetArchiveItem(handle, widePath.c_str(), &data, &length)) {
        return std::nullopt;
    }
    return std::span<const unsigned char>(data, length);
}

}
