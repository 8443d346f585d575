#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zelvane::testing {

struct ProgramResult {
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
};

// Runs `program` with `arguments` in `workingFolder` and waits for it to end.
// `environment` entries are set in addition to the test's own environment.
// A program killed by a signal gives 128 + the signal number.
ProgramResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder,
                         const std::map<std::string, std::string>& environment = {});

}
