#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "zelvane/Config/TomlValue.h"

namespace zelvane::settings_file {

// Parses the whole file. Throws a file-system error when its status cannot be read, the
// runtime error "toml::parse: file open error -> <path>" when it is not a readable regular
// file, "toml::parse: the file is not valid UTF-8 -> <path>" when it is not UTF-8, and the
// TOML library's syntax error.
TomlValue parse(const std::filesystem::path& path);

// The table `name` of the root (the TOML library's missing-key error when absent).
const TomlValue& table(const TomlValue& root, const std::string& name);

// An empty table to be filled in key order.
TomlValue emptyTable();

// The configVersion value with its comment line.
TomlValue versionValue(const std::string& configVersion);

// The root holding `table` under `name`, formatted: a leading line end, the header, the
// keys (each on one line, however long) and one more line end.
std::string format(const std::string& name, TomlValue table);

// The text with every "\n" written as "\r\n", as the files are stored.
std::string withCrLf(std::string_view text);

// Creates the folder of `path` with every missing ancestor. With `refuseRegularFile`, a
// regular file in the folder's place is a file-system error ("create_directories").
void createParentFolder(const std::filesystem::path& path, bool refuseRegularFile);

}
