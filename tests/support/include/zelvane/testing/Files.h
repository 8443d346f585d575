#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvane::testing {

std::string readFile(const std::filesystem::path& file);
// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string> readLines(const std::filesystem::path& file);
// One JSON value per non-empty whole line (log records, recorded message boxes), keys in
// file order by default; nothing for a file that does not exist. A last line without its
// line end is a record that a running program is still writing, and is left for later.
template <class Json = nlohmann::ordered_json>
std::vector<Json> readJsonLines(const std::filesystem::path& file)
{
    std::vector<Json> values;
    if (!std::filesystem::exists(file)) {
        return values;
    }
    const std::string content = readFile(file);
    for (std::size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line(content.data() + start, end - start);
        if (!line.empty() && line != "\r") {
            values.push_back(Json::parse(line));
        }
    }
    return values;
}

// Writes `content`, creating the folders on the way.
void writeFile(const std::filesystem::path& file, const std::string& content);

}
