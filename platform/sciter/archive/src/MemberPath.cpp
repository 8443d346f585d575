#include "sciter/Archive.h"

#include <algorithm>

#include "ArchiveFormat.h"

namespace zelvane::sciter {
namespace {

constexpr std::string_view ArchiveMount = "this://app";

bool isSeparator(char character)
{
    return character == '/' || character == '\\';
}

bool startsWithMount(std::string_view address)
{
    return address.size() >= ArchiveMount.size() &&
           std::equal(ArchiveMount.begin(), ArchiveMount.end(), address.begin(), [](char wanted, char given) {
               return format::foldCase(static_cast<unsigned char>(given)) == wanted;
           });
}

int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    const char lower = static_cast<char>(format::foldCase(static_cast<unsigned char>(digit)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// A '%' that starts no escape of two hex digits stays as it is, as in a browser.
std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size makes sure both digits exist: "%4" at the end stays as is, while "%41"
        // becomes 'A'.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

}

std::optional<std::string> memberPathOfAddress(std::string_view address)
{
    address = address.substr(0, address.find_first_of("?#"));
    if (!startsWithMount(address) || address.size() == ArchiveMount.size() ||
        !isSeparator(address[ArchiveMount.size()])) {
        return std::nullopt;
    }
    // Decoding comes before the separator change, so an escaped backslash also ends up as a slash.
    std::string path = percentDecoded(address.substr(ArchiveMount.size()));
    // The virtual file system joins the mount and the path with a backslash.
    std::replace(path.begin(), path.end(), '\\', '/');
    // Every leading slash goes, so a path of slashes only ends empty and gives nothing.
    path.erase(0, path.find_first_not_of('/'));
    if (path.empty()) {
        return std::nullopt;
    }
    return path;
}

}
