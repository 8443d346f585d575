#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvane::testing {

std::string readFile(const std::filesystem::path& file);
// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string> readLines(const std::filesystem::path& file);
// The lines of `content` that a line end closes, without it ("\n" or "\r\n"): a last line
// without one is a line that a running program is still writing.
std::vector<std::string> wholeLines(const std::string& content);

// One JSON value per non-empty whole line (log records, recorded message boxes), keys in
// file order by default; nothing for a file that does not exist.
template <class Json = nlohmann::ordered_json>
std::vector<Json> readJsonLines(const std::filesystem::path& file)
{
    std::vector<Json> values;
    if (!std::filesystem::exists(file)) {
        return values;
    }
    for (const auto& line : wholeLines(readFile(file))) {
        if (!line.empty()) {
            values.push_back(Json::parse(line));
        }
    }
    return values;
}

// Writes `content`, creating the folders on the way.
void writeFile(const std::filesystem::path& file, const std::string& content);

}
