#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvane::testing {

std::string readFile(const std::filesystem::path& file);
// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string> readLines(const std::filesystem::path& file);
// One JSON value per line (log records, recorded message boxes and starts), keys in file order.
std::vector<nlohmann::ordered_json> readJsonLines(const std::filesystem::path& file);
// Writes `content`, creating the folders on the way.
void writeFile(const std::filesystem::path& file, const std::string& content);

}
