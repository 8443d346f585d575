#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::testing {

// Runs the real launcher in a folder of its own. Message boxes are recorded in
// "message_boxes.jsonl" of that folder instead of being shown.
class LauncherRun {
public:
    ProgramResult run(const std::vector<std::string>& arguments) const
    {
        return runProgram(ZELVANE_LAUNCHER_PROGRAM, arguments, folder.path(),
                          {{"XDG_DATA_HOME", (folder / "data").string()},
                           {"ZELVANE_MESSAGE_BOX_LOG", messageBoxLog().string()}});
    }

    std::filesystem::path messageBoxLog() const { return folder / "message_boxes.jsonl"; }

    std::vector<nlohmann::ordered_json> logRecords(const std::filesystem::path& logFile = "log/log.txt") const
    {
        return readJsonLines(folder / logFile);
    }

    std::filesystem::path operator/(const std::filesystem::path& relative) const { return folder / relative; }

private:
    TemporaryFolder folder;
};

}
