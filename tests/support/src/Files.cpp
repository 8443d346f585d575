/*
 * Holds file helpers for tests. readFile reads the bytes exactly, the two line splitters drop a
 * trailing '\r' from each line, and writeFile creates missing folders and replaces the old
 * content.
 */
#include "zelvane/testing/Files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelvane::testing {

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

std::vector<std::string> readLines(const std::filesystem::path& file)
{
    std::istringstream content(readFile(file));
    std::vector<std::string> lines;
    // A last line without '\n' still counts, and an empty file gives no lines.
    for (std::string line; std::getline(content, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> wholeLines(const std::string& content)
{
    std::vector<std::string> lines;
    // Only text ended by '\n' counts: "a\r\nb" gives {"a"}, and the unfinished "b" is dropped.
    for (std::size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void writeFile(const std::filesystem::path& file, const std::string& content)
{
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path());
    }
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << content;
    // Checked after writing, so a failed open and a failed write both throw.
    if (!stream) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}
