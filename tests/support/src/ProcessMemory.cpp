#include "zelvane/testing/ProcessMemory.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace zelvane::testing {
namespace {

// Every process's parent, from the field after the command name in /proc/<pid>/stat (the
// name is in parentheses and may hold anything, so the last ")" ends it).
std::multimap<pid_t, pid_t> childrenByParent()
{
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        if (fields >> state >> parent) {
            children.emplace(parent, std::stoi(name));
        }
    }
    return children;
}

}

std::vector<pid_t> processTree(pid_t root)
{
    const auto children = childrenByParent();
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto child = first; child != last; ++child) {
            tree.push_back(child->second);
        }
    }
    return tree;
}

std::uint64_t residentBytes(const std::vector<pid_t>& processes)
{
    static const auto pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::uint64_t bytes = 0;
    for (const pid_t process : processes) {
        std::ifstream statm("/proc/" + std::to_string(process) + "/statm");
        std::uint64_t size = 0;
        std::uint64_t resident = 0;
        if (statm >> size >> resident) {
            bytes += resident * pageSize;
        }
    }
    return bytes;
}

}
