/*
 * Creates a uniquely named folder under the system temporary folder on construction and removes
 * it, with everything in it, on destruction.
 */
#include "zelvane/testing/TemporaryFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zelvane::testing {

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvane-test-XXXXXX").string();
    // mkdtemp replaces the six X's in the string's own buffer, so afterwards `pattern` holds the
    // created folder's name.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    folder = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // Errors go into `error`, so the destructor never throws. A failing iteration ends the
    // permission pass, but removal is still tried.
    std::error_code error;
    // Tests may leave read-only folders behind; open them again so that removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    }
    std::filesystem::remove_all(folder, error);
}

}
