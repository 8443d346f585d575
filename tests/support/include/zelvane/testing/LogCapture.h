#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelvane/Logging/LogTypes.h"
#include "zelvane/Logging/Logger.h"

namespace zelvane::testing {

// Points the process's log at a file of the test's own (console off) and reads its records back.
class LogCapture {
public:
    LogCapture(Logger& logger, std::filesystem::path logFile, LoggerOptions options = {});

    // Every record written so far, after the log has been flushed.
    std::vector<nlohmann::ordered_json> records() const;
    std::vector<std::string> messages() const;
    const std::filesystem::path& file() const { return logFile; }

private:
    std::filesystem::path logFile;
};

}
