/*
 * Reads the archive's little-endian integers, nodes and member entries at byte offsets, and turns
 * a UTF-8 path into the folded UTF-16 units that both the packer and the reader compare against
 * the tree. Offsets are not checked here; callers keep them inside the span.
 */
#include "ArchiveFormat.h"

namespace zelvane::sciter::format {
namespace {

// The code point of the UTF-8 sequence at text[position], moving position past it;
// nothing for a malformed, overlong or surrogate sequence.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& position)
{
    const auto lead = static_cast<unsigned char>(text[position++]);
    if (lead < 0x80) {
        return lead;
    }
    // The lead byte gives the length: 0xE5 starts a three-byte sequence with two continuations.
    // Leads 0x80 to 0xC1 (continuation bytes or overlong two-byte forms) and above 0xF4 (past
    // U+10FFFF) are refused next, as is a sequence cut short by the end of the text.
    const std::size_t continuations = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (lead < 0xC2 || lead > 0xF4 || text.size() - position < continuations) {
        return std::nullopt;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // continuations.
    char32_t codePoint = lead & (0x3F >> continuations);
    for (std::size_t i = 0; i < continuations; ++i) {
        const auto byte = static_cast<unsigned char>(text[position++]);
        if ((byte & 0xC0) != 0x80) {
            return std::nullopt;
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // smallest catches overlong forms, e.g. E0 80 80 decodes to 0, which is below the 0x800 a
    // three-byte form must reach.
    if (codePoint < smallest[continuations] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000)) {
        return std::nullopt;
    }
    return codePoint;
}

}

std::uint16_t readU16(std::span<const std::byte> bytes, std::size_t offset)
{
    // Low byte first: the bytes 34 12 read as 0x1234.
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[offset]) |
                                      std::to_integer<unsigned>(bytes[offset + 1]) << 8);
}

std::uint32_t readU32(std::span<const std::byte> bytes, std::size_t offset)
{
    return readU16(bytes, offset) | static_cast<std::uint32_t>(readU16(bytes, offset + 2)) << 16;
}

Node readNode(std::span<const std::byte> nodes, std::size_t index)
{
    // Nodes sit back to back, so node 3 starts at byte 24 of the node table.
    const std::size_t at = index * NodeSize;
    return {readU16(nodes, at), readU16(nodes, at + 2), readU16(nodes, at + 4), readU16(nodes, at + 6)};
}

MemberEntry readMemberEntry(std::span<const std::byte> table, std::size_t index)
{
    const std::size_t at = index * MemberEntrySize;
    return {readU32(table, at), readU32(table, at + 4), readU32(table, at + 8)};
}

std::optional<std::u16string> foldedPath(std::string_view utf8)
{
    std::u16string path;
    path.reserve(utf8.size());
    std::size_t position = 0;
    while (position < utf8.size()) {
        const auto codePoint = nextCodePoint(utf8, position);
        if (!codePoint) {
            return std::nullopt;
        }
        // Units below 0x10000 are folded; larger code points become a surrogate pair and are left
        // unfolded, e.g. U+1F600 gives D83D DE00.
        if (*codePoint < 0x10000) {
            path += foldCase(static_cast<char16_t>(*codePoint));
        } else {
            path += static_cast<char16_t>(0xD800 + ((*codePoint - 0x10000) >> 10));
            path += static_cast<char16_t>(0xDC00 + ((*codePoint - 0x10000) & 0x3FF));
        }
    }
    return path;
}

}
