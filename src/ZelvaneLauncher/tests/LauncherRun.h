#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "zelvane/testing/TestPrograms.h"

namespace zelvane::testing {

// Runs the real launcher in a folder of its own. Message boxes are recorded in
// "message_boxes.jsonl" of that folder instead of being shown.
class LauncherRun {
public:
    ProgramResult run(const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment = {}) const
    {
        return runInFolder(ZELVANE_LAUNCHER_PROGRAM, arguments, environment);
    }

    // Runs the launcher bound by file permissions also when the tests run as
    // root: through setpriv, without the capabilities that let root read and
    // search any file or folder.
    ProgramResult runBoundByFilePermissions(const std::vector<std::string>& arguments) const
    {
        if (geteuid() != 0) {
            return run(arguments);
        }
        const std::string dropped = "-dac_override,-dac_read_search";
        std::vector<std::string> wrapped = {"--inh-caps=" + dropped, "--bounding-set=" + dropped, ZELVANE_LAUNCHER_PROGRAM};
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        return runInFolder(testing::setprivProgram, wrapped);
    }

    // Runs the launcher under strace with `straceOptions`, which inject a fault.
    ProgramResult runUnderStrace(const std::vector<std::string>& straceOptions,
                                 const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> wrapped = {"-qq", "-f", "-o", "/dev/null"};
        wrapped.insert(wrapped.end(), straceOptions.begin(), straceOptions.end());
        wrapped.push_back(ZELVANE_LAUNCHER_PROGRAM);
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        return runInFolder(testing::straceProgram, wrapped);
    }

    std::filesystem::path messageBoxLog() const { return folder / "message_boxes.jsonl"; }

    std::vector<nlohmann::ordered_json> logRecords(const std::filesystem::path& logFile = "log/log.txt") const
    {
        return readJsonLines(folder / logFile);
    }

    std::filesystem::path operator/(const std::filesystem::path& relative) const { return folder / relative; }

private:
    ProgramResult runInFolder(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const std::map<std::string, std::string>& environment = {}) const
    {
        std::map<std::string, std::string> variables = environment;
        variables.emplace("XDG_DATA_HOME", (folder / "data").string());
        variables.emplace("ZELVANE_MESSAGE_BOX_LOG", messageBoxLog().string());
        return runProgram(program, arguments, folder.path(), variables);
    }

    TemporaryFolder folder;
};

}
