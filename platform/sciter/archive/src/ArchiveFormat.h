#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The archive's layout, shared by the reader and the packer. All integers are little-endian:
//   magic "SAr\0" | u32 node count N | N nodes of 8 bytes | u32 member count F |
//   F member entries of 12 bytes | member data, in member order without gaps.
// A node is {u16 character, u16 lower, u16 equal, u16 higher}; for the character 0 that
// ends a path, `equal` is the member number counted from 1. A member entry is
// {u32 offset from the archive's start, u32 stored size, u32 expanded size}, where an
// expanded size of 0 means stored as is and anything else LZF data of that expanded size.
namespace zelvane::sciter::format {

inline constexpr std::array<std::byte, 4> Magic{std::byte{0x53}, std::byte{0x41}, std::byte{0x72}, std::byte{0x00}};
inline constexpr std::uint16_t NoNode = 0xFFFF;
inline constexpr std::size_t NodeSize = 8;
inline constexpr std::size_t MemberEntrySize = 12;
inline constexpr std::size_t CountSize = 4;
inline constexpr std::size_t NodesOffset = Magic.size() + CountSize;
// Node indices stop below NoNode, and every member ends a path in a node of its own, so
// this bounds the members too.
inline constexpr std::size_t MostNodes = NoNode;
inline constexpr std::uint64_t MostBytes = 0xFFFFFFFF;
// The longest LZF back reference is 3 bytes that expand to 264.
inline constexpr std::uint64_t MostExpansion = 88;

struct Node {
    char16_t character;
    std::uint16_t lower;
    std::uint16_t equal;
    std::uint16_t higher;
};

struct MemberEntry {
    std::uint32_t offset;
    std::uint32_t storedSize;
    std::uint32_t expandedSize;
};

constexpr std::uint64_t memberCountOffset(std::uint64_t nodeCount)
{
    return NodesOffset + NodeSize * nodeCount;
}

constexpr std::uint64_t memberTableOffset(std::uint64_t nodeCount)
{
    return memberCountOffset(nodeCount) + CountSize;
}

constexpr std::uint64_t memberDataOffset(std::uint64_t nodeCount, std::uint64_t memberCount)
{
    return memberTableOffset(nodeCount) + MemberEntrySize * memberCount;
}

std::uint16_t readU16(std::span<const std::byte> bytes, std::size_t offset);
std::uint32_t readU32(std::span<const std::byte> bytes, std::size_t offset);
Node readNode(std::span<const std::byte> nodes, std::size_t index);
MemberEntry readMemberEntry(std::span<const std::byte> table, std::size_t index);

// Paths are stored in lower case; only ASCII letters are folded, the same on both ends.
constexpr char16_t foldCase(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

// The UTF-16 code units of a UTF-8 path, folded; nothing for malformed UTF-8.
std::optional<std::u16string> foldedPath(std::string_view utf8);

}
