#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

// The files that page script opens through "@sys". A page reaches only the files it opened,
// by their ids; every file of a page is closed when the page goes.

namespace zelvane::sciter::engine {

class PageFiles {
public:
    PageFiles() = default;
    ~PageFiles();
    PageFiles(const PageFiles&) = delete;
    PageFiles& operator=(const PageFiles&) = delete;

    // `mode` as fopen reads it ("r", "r+", "w", "w+", "a", "a+", optionally with "x");
    // `permissions` for a file that is made. Answers {error text, id}.
    std::pair<std::string, std::uint64_t> open(const std::string& path, const std::string& mode, unsigned permissions);
    // Writes all the bytes; answers {error text, bytes written}.
    std::pair<std::string, std::size_t> write(std::uint64_t id, const unsigned char* data, std::size_t length);
    // Answers an error text, empty on success.
    std::string close(std::uint64_t id);
    void closeAll();

private:
    std::map<std::uint64_t, int> descriptors;
    std::uint64_t lastId = 0;
};

}
