#pragma once

#include <map>
#include <string>
#include <vector>

namespace zelvane::testing {

// The test's environment with `overrides` set on top, as "NAME=value" texts.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides);

// The texts as the null-terminated pointer array that posix_spawn takes; valid while `texts` lives.
std::vector<char*> pointersTo(std::vector<std::string>& texts);

}
