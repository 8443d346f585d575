#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace zelvane::testing {

// `root` and every process below it (a launcher's web and network processes), read from
// /proc; a process that ends meanwhile is left out.
std::vector<pid_t> processTree(pid_t root);

// The resident memory of `processes` together, in bytes.
std::uint64_t residentBytes(const std::vector<pid_t>& processes);

}
