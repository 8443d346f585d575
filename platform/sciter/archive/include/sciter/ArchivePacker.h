#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zelvane::sciter {

// One file of the interface folder: its path relative to the folder in UTF-8 with "/"
// between folders, and its content.
struct ArchiveFile {
    std::string path;
    std::vector<std::byte> content;
};

// `error` is empty when the files were packed into `archive`.
struct ArchivePackResult {
    std::string error;
    std::vector<std::byte> archive;
};

// Packs the files into an interface archive: paths in lower case in a ternary search
// tree, each member LZF-compressed when that makes it smaller. The same files give the
// same bytes in any order. Refused: a path that is not ASCII or holds a zero character, two
// paths that are equal in lower case, and more nodes or bytes than the format's 16-bit
// indices and 32-bit offsets can hold.
ArchivePackResult packArchive(const std::vector<ArchiveFile>& files);

}
