/*
 * Helpers for the archive tests: bytesOf and textOf convert between text and bytes, with textOf
 * passing an absent lookup result through as nothing, and memberEntries reads the member table
 * back out of a packed archive.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ArchiveFormat.h"

// Byte helpers for the archive tests.
namespace zelvane::sciter {

inline std::vector<std::byte> bytesOf(std::string_view text)
{
    const auto* data = reinterpret_cast<const std::byte*>(text.data());
    return {data, data + text.size()};
}

inline std::optional<std::string> textOf(const std::optional<std::span<const std::byte>>& bytes)
{
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// The member table of a well-formed archive, member 1 first.
inline std::vector<format::MemberEntry> memberEntries(std::span<const std::byte> archive)
{
    // No bounds checks here: the archive must be well formed, as packArchive produces or
    // openArchive accepts.
    const std::uint32_t nodeCount = format::readU32(archive, format::Magic.size());
    const std::uint32_t memberCount = format::readU32(archive, format::memberCountOffset(nodeCount));
    const auto table = archive.subspan(format::memberTableOffset(nodeCount));
    std::vector<format::MemberEntry> entries;
    for (std::uint32_t index = 0; index < memberCount; ++index) {
        entries.push_back(format::readMemberEntry(table, index));
    }
    return entries;
}

}
