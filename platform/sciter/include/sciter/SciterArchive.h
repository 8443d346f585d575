#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sciter/SciterApi.h"

namespace zelvane::sciter {

// The program's interface archive, opened in the engine over bytes that the program keeps
// (usually compiled into it).
class SciterArchive {
public:
    static SciterArchive& instance();

    // Closes an archive opened before; false when the engine refuses the bytes.
    bool open(const unsigned char* bytes, std::uint32_t length);
    void close();
    // The member at an address "this://app/<path>" (a leading "//" or backslashes accepted,
    // letter case ignored); nothing for other addresses and missing members.
    std::optional<std::span<const unsigned char>> get(std::u16string_view address) const;

private:
    SciterArchive() = default;

    ArchiveHandle handle = 0;
};

}
