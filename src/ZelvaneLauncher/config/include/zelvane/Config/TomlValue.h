#pragma once

#include <string>
#include <vector>

#include <toml.hpp>
#include <tsl/ordered_map.h>

namespace zelvane {

// TOML values of the settings files: comments kept, tables in insertion order.
using TomlValue = toml::basic_value<toml::preserve_comments, tsl::ordered_map, std::vector>;

// Reads `key` of `table` as T (std::string, bool or uint32_t) into `out` and answers true.
// With `catchExceptions` set, a missing key or a value of another type answers false and
// leaves `out` unchanged; without it the TOML library's error reaches the caller.
// The uint32_t form takes the low 32 bits of the TOML integer.
template <class T>
bool getTomlValue(const TomlValue& table, const std::string& key, T& out, bool catchExceptions);

}
