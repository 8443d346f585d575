#pragma once

#include <cstdint>
#include <filesystem>
#include <source_location>
#include <string>

namespace zelvane {

// Level of a record and of a sink; the values are spdlog's levels.
enum class LogLevel : uint8_t {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warn = 3,
    Error = 4,
    Critical = 5,
};

// Where a log call was made. Only the file's last component and the line reach the record.
struct SourceLocation {
    const char* file = "";
    int32_t line = 0;
    const char* function = "";

    // The location of the caller: `SourceLocation::current()` at a call site names that site.
    static SourceLocation current(std::source_location location = std::source_location::current())
    {
        return {location.file_name(), static_cast<int32_t>(location.line()), location.function_name()};
    }
};

struct LoggerOptions {
    std::string pattern = R"({"time": "%Y-%m-%dT%H:%M:%S.%f%z", "level": "%^%l%$", %v, "process": "%P", "thread": "%t", "line": "%s:%#"})";
    int32_t flushIntervalSeconds = 5;
    bool fileSinkEnabled = false;
    std::filesystem::path logFilePath = "./log/log.txt";
    LogLevel fileLevel = LogLevel::Info;
    int32_t maxFileSizeBytes = 5 * 1024 * 1024;
    bool rotateOnOpen = true;
    int32_t maxFiles = 5;
    bool consoleSinkEnabled = true;
    LogLevel consoleLevel = LogLevel::Info;
    int32_t threadCount = 1;
    int32_t queueSize = 8192;
};

}
