/*
 * Builds archive bytes from a list of files: paths are checked and case-folded, sorted, and
 * inserted median-first into a ternary search tree whose node indices must fit in 16 bits; each
 * content is then stored LZF-compressed or raw, and header, node table, member table and data are
 * written in the layout of ArchiveFormat.h. Member numbers are sorted positions counted from 1,
 * and the member table and data follow that same order, which is what lets a path's terminal node
 * name its member.
 */
#include "sciter/ArchivePacker.h"

#include <algorithm>
#include <deque>
#include <numeric>

#include <lzf.h>

#include "ArchiveFormat.h"

namespace zelvane::sciter {
namespace {

constexpr std::uint32_t NoBuildNode = 0xFFFFFFFF;

struct BuildNode {
    char16_t character;
    std::uint32_t lower = NoBuildNode;
    std::uint32_t equal = NoBuildNode;
    std::uint32_t higher = NoBuildNode;
};

// The ternary search tree over the folded paths; node 0 is the root. A deque keeps the
// links that insert() holds valid while nodes are added.
class TreeBuilder {
public:
    void insert(std::u16string_view path, std::uint32_t memberNumber);
    const std::deque<BuildNode>& nodes() const { return built; }

private:
    std::uint32_t root = NoBuildNode;
    std::deque<BuildNode> built;
};

// Walks from the root, following lower or higher on a mismatch and equal on a match, and creates a
// node wherever a link is empty; the path's end is matched by the character 0, whose node stores
// the member number in equal. Inserting "ab" into an empty tree makes three nodes: 'a' leads by
// equal to 'b', which leads by equal to a 0 node holding the number.
void TreeBuilder::insert(std::u16string_view path, std::uint32_t memberNumber)
{
    // link points at root or into a node's field; push_back on a deque leaves such pointers valid.
    std::uint32_t* link = &root;
    std::size_t position = 0;
    for (;;) {
        const char16_t character = position < path.size() ? path[position] : u'\0';
        if (*link == NoBuildNode) {
            *link = static_cast<std::uint32_t>(built.size());
            built.push_back({character});
        }
        BuildNode& node = built[*link];
        if (character < node.character) {
            link = &node.lower;
        } else if (character > node.character) {
            link = &node.higher;
        } else if (character == u'\0') {
            // A repeated path would overwrite the number here; sortedMembers refuses duplicates
            // before any insert.
            node.equal = memberNumber;
            return;
        } else {
            link = &node.equal;
            ++position;
        }
    }
}

// file points into the caller's vector, which must outlive the members.
struct Member {
    std::u16string path;
    const ArchiveFile* file;
};

// Median first, then each half the same way: the first characters split evenly, which
// keeps every lookup short.
void insertBalanced(TreeBuilder& tree, const std::vector<Member>& sorted, std::size_t begin, std::size_t end)
{
    if (begin >= end) {
        return;
    }
    // For five sorted paths, index 2 goes in first, then [0, 2) splits at 1 and [3, 5) at 4.
    const std::size_t middle = begin + (end - begin) / 2;
    // The member number is the sorted position plus one, matching the order in which stored data
    // are later written.
    tree.insert(sorted[middle].path, static_cast<std::uint32_t>(middle + 1));
    insertBalanced(tree, sorted, begin, middle);
    insertBalanced(tree, sorted, middle + 1, end);
}

struct StoredMember {
    std::vector<std::byte> data;
    std::uint32_t expandedSize;
};

// LZF output one byte shorter than the content at most, or the content as it is.
StoredMember storedForm(const std::vector<std::byte>& content)
{
    if (content.size() > 1) {
        // A buffer one byte shorter than the content makes LZF return 0 unless it saves at least a
        // byte; content of 0 or 1 byte is always stored raw.
        std::vector<std::byte> compressed(content.size() - 1);
        const unsigned int size = lzf_compress(content.data(), static_cast<unsigned int>(content.size()),
                                               compressed.data(), static_cast<unsigned int>(compressed.size()));
        if (size > 0) {
            compressed.resize(size);
            return {std::move(compressed), static_cast<std::uint32_t>(content.size())};
        }
    }
    // An expanded size of 0 marks raw storage.
    return {content, 0};
}

std::string sortedMembers(const std::vector<ArchiveFile>& files, std::vector<Member>& members)
{
    for (const ArchiveFile& file : files) {
        // Lookups fold only ASCII letters, so a path with any other letter could be found
        // in one case only: such a path is refused rather than stored.
        const auto nonAscii = std::find_if(file.path.begin(), file.path.end(),
                                           [](unsigned char c) { return c >= 0x80; });
        if (nonAscii != file.path.end()) {
            return "the path \"" + file.path + "\" is not ASCII: member paths are matched without regard to the case "
                   "of ASCII letters only";
        }
        if (file.path.find('\0') != std::string::npos) {
            return "the path \"" + file.path + "\" holds a zero character";
        }
        // The ASCII check above makes the UTF-8 valid, so foldedPath always yields a value here.
        members.push_back({*format::foldedPath(file.path), &file});
    }
    // Sorting by folded path puts duplicates side by side: "A.css" and "a.css" both fold to
    // "a.css" and are refused.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.path < b.path; });
    const auto same = std::adjacent_find(members.begin(), members.end(),
                                         [](const Member& a, const Member& b) { return a.path == b.path; });
    if (same != members.end()) {
        return "\"" + same->file->path + "\" and \"" + std::next(same)->file->path +
               "\" are the same path in lower case";
    }
    return {};
}

void appendU16(std::vector<std::byte>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::byte>(value & 0xFF));
    out.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
}

void appendU32(std::vector<std::byte>& out, std::uint64_t value)
{
    appendU16(out, static_cast<std::uint32_t>(value & 0xFFFF));
    appendU16(out, static_cast<std::uint32_t>(value >> 16));
}

std::uint32_t nodeIndex(std::uint32_t index)
{
    // Maps the builder's 32-bit empty link to the format's 16-bit one; packArchive has already
    // kept real indices below it.
    return index == NoBuildNode ? format::NoNode : index;
}

std::vector<std::byte> archiveBytes(const std::deque<BuildNode>& nodes, const std::vector<StoredMember>& stored,
                                    std::uint64_t size)
{
    std::vector<std::byte> out(format::Magic.begin(), format::Magic.end());
    out.reserve(size);
    appendU32(out, nodes.size());
    for (const BuildNode& node : nodes) {
        appendU16(out, node.character);
        appendU16(out, nodeIndex(node.lower));
        // A terminal node's equal is a member number, not a node index, so it is written as is.
        appendU16(out, node.character == u'\0' ? node.equal : nodeIndex(node.equal));
        appendU16(out, nodeIndex(node.higher));
    }
    appendU32(out, stored.size());
    // The first member starts right after the member table, e.g. 2 nodes and 1 member give 8 + 16
    // + 4 + 12 = 40.
    std::uint64_t offset = format::memberDataOffset(nodes.size(), stored.size());
    for (const StoredMember& member : stored) {
        appendU32(out, offset);
        appendU32(out, member.data.size());
        appendU32(out, member.expandedSize);
        offset += member.data.size();
    }
    for (const StoredMember& member : stored) {
        out.insert(out.end(), member.data.begin(), member.data.end());
    }
    return out;
}

}

ArchivePackResult packArchive(const std::vector<ArchiveFile>& files)
{
    std::vector<Member> members;
    if (std::string error = sortedMembers(files, members); !error.empty()) {
        return {std::move(error), {}};
    }
    TreeBuilder tree;
    insertBalanced(tree, members, 0, members.size());
    // With more than 0xFFFF nodes an index could equal NoNode, so such a tree is refused.
    if (tree.nodes().size() > format::MostNodes) {
        return {"the paths need " + std::to_string(tree.nodes().size()) + " tree nodes, more than the " +
                    std::to_string(format::MostNodes) + " that the archive can index",
                {}};
    }
    std::vector<StoredMember> stored;
    // size starts with the header and tables and grows by each stored member; checking it against
    // 4 GiB after each one keeps every 32-bit offset and size in range.
    std::uint64_t size = format::memberDataOffset(tree.nodes().size(), members.size());
    for (const Member& member : members) {
        if (member.file->content.size() > format::MostBytes) {
            return {"\"" + member.file->path + "\" is larger than the 4 GiB that a member's size can hold", {}};
        }
        stored.push_back(storedForm(member.file->content));
        size += stored.back().data.size();
        if (size > format::MostBytes) {
            return {"the archive would pass 4 GiB at \"" + member.file->path + "\", beyond its 32-bit offsets", {}};
        }
    }
    return {{}, archiveBytes(tree.nodes(), stored, size)};
}

}
