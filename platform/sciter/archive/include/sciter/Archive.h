#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::sciter {

struct ArchiveOpenResult;

// The members of an opened interface archive, found by path regardless of ASCII letter case.
class ArchiveReader {
public:
    // An archive without members.
    ArchiveReader() = default;

    // The member's bytes, expanded when compressed; they stay valid as long as the reader
    // and the archive bytes do. Nothing when the archive holds no member of that path.
    std::optional<std::span<const std::byte>> find(std::u16string_view memberPath) const;
    // The same for a UTF-8 path; nothing for malformed UTF-8.
    std::optional<std::span<const std::byte>> find(std::string_view memberPath) const;

    std::size_t nodeCount() const;
    std::size_t memberCount() const { return members.size(); }

private:
    friend class ArchiveOpening;

    // Where a member's bytes lie: in the archive, or in `expanded` when it is compressed.
    struct Member {
        bool compressed;
        std::size_t offset;
        std::size_t size;
    };

    std::optional<std::uint16_t> memberNumberOf(std::u16string_view memberPath) const;

    std::span<const std::byte> nodes;
    std::span<const std::byte> archive;
    std::vector<Member> members;
    std::vector<std::byte> expanded;
};

// `error` is empty when the archive opened; otherwise it says what is damaged, and
// `reader` holds no members.
struct ArchiveOpenResult {
    std::string error;
    ArchiveReader reader;
};

// Checks the whole archive up front (header, tree, member table, member data, every
// compressed member expanding to exactly its size) and refuses a damaged one. The reader
// keeps pointing into `archive`, which must outlive it.
ArchiveOpenResult openArchive(std::span<const std::byte> archive);

// The member path that a page address names: "this://app" and a separator, then the path
// with folders joined by "/" or "\"; further leading separators are skipped, a query or
// fragment is dropped and percent-escapes are decoded. Nothing for an address outside
// the archive or one that names no member.
std::optional<std::string> memberPathOfAddress(std::string_view address);

}
