/*
 * Validates an archive's bytes and, if they hold, yields a reader that finds members by path.
 * openArchive runs the checks in a fixed order: checkHeader sets the node and member table spans
 * and the data offset that checkTree and checkMembers rely on, and checkMembers fills the reader's
 * member list, expanding compressed members into one shared buffer. Lookups walk the ternary tree
 * by folded UTF-16 units and map the terminal node's member number to a view of raw bytes in the
 * archive or of expanded bytes. The reader keeps a span over the caller's archive, so those bytes
 * must outlive it.
 */
#include "sciter/Archive.h"

#include <algorithm>

#include <lzf.h>

#include "ArchiveFormat.h"

namespace zelvane::sciter {

// Checks an archive part by part and builds the reader over it; each step gives the text
// of the first damage it finds.
class ArchiveOpening {
public:
    explicit ArchiveOpening(std::span<const std::byte> archive) { reader.archive = archive; }

    std::string checkHeader();
    std::string checkTree() const;
    std::string checkMembers();

    ArchiveReader reader;

private:
    std::string checkChild(std::size_t parent, std::uint16_t child, std::vector<bool>& reached) const;
    std::string expand(std::size_t number, std::span<const std::byte> stored, std::uint32_t expandedSize);

    // Set by checkHeader; its size divided by 12 is the member count.
    std::span<const std::byte> memberTable;
    // Where member data start, also set by checkHeader; checkMembers expects member 1 here.
    std::uint64_t dataOffset = 0;
};

std::string ArchiveOpening::checkHeader()
{
    const auto archive = reader.archive;
    const auto size = std::to_string(archive.size());
    if (archive.size() < format::NodesOffset) {
        return "the archive is " + size + " bytes, too short for its header";
    }
    if (!std::equal(format::Magic.begin(), format::Magic.end(), archive.begin())) {
        return "the archive does not start with the bytes \"SAr\" and 0";
    }
    // Counts are read into 64-bit values, so the offset arithmetic below cannot wrap even for
    // 0xFFFFFFFF.
    const std::uint64_t nodeCount = format::readU32(archive, format::Magic.size());
    // The node table is checked before the member count is read, since that count sits right after
    // the nodes.
    if (format::memberTableOffset(nodeCount) > archive.size()) {
        return "the table of " + std::to_string(nodeCount) + " nodes runs past the end of the archive (" + size +
               " bytes)";
    }
    const std::uint64_t memberCount = format::readU32(archive, format::memberCountOffset(nodeCount));
    dataOffset = format::memberDataOffset(nodeCount, memberCount);
    if (dataOffset > archive.size()) {
        return "the table of " + std::to_string(memberCount) + " members runs past the end of the archive (" + size +
               " bytes)";
    }
    reader.nodes = archive.subspan(format::NodesOffset, format::NodeSize * nodeCount);
    memberTable = archive.subspan(format::memberTableOffset(nodeCount), format::MemberEntrySize * memberCount);
    reader.members.reserve(memberCount);
    return {};
}

// Every node is reached from at most one place and the root from none: then the walk
// from the root is a tree, and no lookup can run in a circle.
std::string ArchiveOpening::checkTree() const
{
    const std::size_t nodeCount = reader.nodeCount();
    const std::size_t memberCount = memberTable.size() / format::MemberEntrySize;
    std::vector<bool> reached(nodeCount);
    for (std::size_t index = 0; index < nodeCount; ++index) {
        const format::Node node = format::readNode(reader.nodes, index);
        std::string error = checkChild(index, node.lower, reached);
        // A terminal node's equal holds a member number, not a child, so it is not checked as a
        // link; its range is checked below instead.
        if (error.empty() && node.character != 0) {
            error = checkChild(index, node.equal, reached);
        }
        if (error.empty()) {
            error = checkChild(index, node.higher, reached);
        }
        if (!error.empty()) {
            return error;
        }
        // Member numbers start at 1, so 0 is refused along with anything past the table; find
        // indexes members with this number unchecked.
        if (node.character == 0 && (node.equal == 0 || node.equal > memberCount)) {
            return "node " + std::to_string(index) + " ends a path with member number " + std::to_string(node.equal) +
                   ", outside the members 1 to " + std::to_string(memberCount);
        }
    }
    return {};
}

std::string ArchiveOpening::checkChild(std::size_t parent, std::uint16_t child, std::vector<bool>& reached) const
{
    if (child == format::NoNode) {
        return {};
    }
    // Tested in this order, so an index past the table never reaches reached[].
    const char* damage = child >= reached.size() ? ", outside the nodes"
                         : child == 0            ? ", back to the root"
                         : reached[child]        ? ", which another node already leads to"
                                                 : nullptr;
    if (damage) {
        return "node " + std::to_string(parent) + " of " + std::to_string(reached.size()) + " leads to node " +
               std::to_string(child) + damage;
    }
    reached[child] = true;
    return {};
}

// The members' data must follow the table in member order without gaps and end the archive.
std::string ArchiveOpening::checkMembers()
{
    // Offsets and ends are 64-bit, so an offset plus a 32-bit size cannot wrap.
    std::uint64_t expectedOffset = dataOffset;
    for (std::size_t index = 0; index < memberTable.size() / format::MemberEntrySize; ++index) {
        const std::size_t number = index + 1;
        const format::MemberEntry entry = format::readMemberEntry(memberTable, index);
        const std::string member = "member " + std::to_string(number);
        if (entry.offset != expectedOffset) {
            return member + " starts at " + std::to_string(entry.offset) + " instead of " +
                   std::to_string(expectedOffset) + ", where the member data go on";
        }
        const std::uint64_t end = expectedOffset + entry.storedSize;
        if (end > reader.archive.size()) {
            return member + " (" + std::to_string(entry.storedSize) + " bytes at " + std::to_string(entry.offset) +
                   ") runs past the end of the archive (" + std::to_string(reader.archive.size()) + " bytes)";
        }
        const auto stored = reader.archive.subspan(entry.offset, entry.storedSize);
        if (entry.expandedSize == 0) {
            // Raw members are kept as offsets into the archive itself.
            reader.members.push_back({false, entry.offset, entry.storedSize});
        } else if (std::string error = expand(number, stored, entry.expandedSize); !error.empty()) {
            return error;
        }
        expectedOffset = end;
    }
    // Trailing bytes are refused too, so every byte of a valid archive belongs to the header, a
    // table or one member.
    if (expectedOffset != reader.archive.size()) {
        return "the archive goes on for " + std::to_string(reader.archive.size() - expectedOffset) +
               " bytes after its last member";
    }
    return {};
}

std::string ArchiveOpening::expand(std::size_t number, std::span<const std::byte> stored, std::uint32_t expandedSize)
{
    const std::string member = "member " + std::to_string(number);
    // LZF expands at most 88 times, so 10 stored bytes can claim at most 880; a larger claim is
    // refused before any memory is allocated for it.
    if (expandedSize > format::MostExpansion * stored.size()) {
        return member + " cannot expand from " + std::to_string(stored.size()) + " to " +
               std::to_string(expandedSize) + " bytes";
    }
    // Members record an offset into expanded rather than a span, since the resize for a later
    // member can move the buffer.
    const std::size_t offset = reader.expanded.size();
    reader.expanded.resize(offset + expandedSize);
    const unsigned int expandedTo = lzf_decompress(stored.data(), static_cast<unsigned int>(stored.size()),
                                                   reader.expanded.data() + offset, expandedSize);
    // A short result or a failure returning 0 both differ from the claimed size.
    if (expandedTo != expandedSize) {
        return member + " does not expand to its " + std::to_string(expandedSize) + " bytes";
    }
    reader.members.push_back({true, offset, expandedSize});
    return {};
}

ArchiveOpenResult openArchive(std::span<const std::byte> archive)
{
    ArchiveOpening opening(archive);
    std::string error = opening.checkHeader();
    if (error.empty()) {
        error = opening.checkTree();
    }
    if (error.empty()) {
        error = opening.checkMembers();
    }
    if (!error.empty()) {
        return {"Damaged interface archive: " + error, {}};
    }
    return {{}, std::move(opening.reader)};
}

std::size_t ArchiveReader::nodeCount() const
{
    return nodes.size() / format::NodeSize;
}

std::optional<std::span<const std::byte>> ArchiveReader::find(std::u16string_view memberPath) const
{
    const auto number = memberNumberOf(memberPath);
    if (!number) {
        return std::nullopt;
    }
    // checkTree bounded the number to 1 through the member count, so this index is in range.
    const Member& member = members[*number - 1];
    return (member.compressed ? std::span<const std::byte>(expanded) : archive).subspan(member.offset, member.size);
}

std::optional<std::span<const std::byte>> ArchiveReader::find(std::string_view memberPath) const
{
    const auto path = format::foldedPath(memberPath);
    // The UTF-8 form is folded first; malformed UTF-8 finds nothing.
    return path ? find(std::u16string_view(*path)) : std::nullopt;
}

std::optional<std::uint16_t> ArchiveReader::memberNumberOf(std::u16string_view memberPath) const
{
    // A zero would end the walk early and find a shorter path.
    if (nodes.empty() || memberPath.find(u'\0') != std::u16string_view::npos) {
        // With no nodes there are no paths, and reading node 0 would run past the empty table.
        return std::nullopt;
    }
    std::size_t position = 0;
    std::uint16_t index = 0;
    while (index != format::NoNode) {
        const format::Node node = format::readNode(nodes, index);
        // Past the path's end the wanted unit is 0, which matches only a terminal node. Looking up
        // "A" in a tree holding "a" folds it to 'a', follows equal to the terminal node and
        // returns its member number.
        const char16_t wanted = position < memberPath.size() ? format::foldCase(memberPath[position]) : u'\0';
        if (wanted < node.character) {
            index = node.lower;
        } else if (wanted > node.character) {
            index = node.higher;
        } else if (wanted == u'\0') {
            return node.equal;
        } else {
            index = node.equal;
            ++position;
        }
    }
    // Reaching an empty link means no stored path equals the given one.
    return std::nullopt;
}

}
