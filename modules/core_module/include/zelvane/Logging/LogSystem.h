#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>

#include "zelvane/Logging/LogTypes.h"

namespace zelvane {

// The one log of the process: a thread pool with one queue and two asynchronous
// loggers over the same sinks, one that blocks on a full queue and one that
// drops records instead (after a single warning).
class LogSystem {
public:
    static LogSystem& instance();

    void setup(const LoggerOptions& newOptions);
    void addUser();
    void release();

    void log(std::string_view engineID, const SourceLocation& location, LogLevel level, bool rateLimited,
             std::string_view category, std::string_view message);
    void log(std::string_view engineID, LogLevel level, bool rateLimited, std::string_view category,
             std::string_view message);

    // Blocks (for a few seconds at most) until every record queued before the call is written and the sinks are flushed.
    void flush();

    std::shared_ptr<spdlog::details::thread_pool> getThreadPool() const { return threadPool; }

    LogSystem(const LogSystem&) = delete;
    LogSystem& operator=(const LogSystem&) = delete;

private:
    LogSystem();
    ~LogSystem();

    std::vector<spdlog::sink_ptr> createSinks() const;
    std::shared_ptr<spdlog::async_logger> createLogger(const std::string& name, bool rateLimited,
                                                       const std::vector<spdlog::sink_ptr>& sinks);
    void write(std::string_view engineID, const spdlog::source_loc& location, LogLevel level, bool rateLimited,
               std::string_view category, std::string_view message);

    LoggerOptions options;
    std::shared_ptr<spdlog::details::thread_pool> threadPool;
    std::shared_ptr<spdlog::async_logger> loggerUnlimited;
    std::shared_ptr<spdlog::async_logger> loggerRateLimited;
    int32_t userCount = 0;
    std::atomic<bool> rateLimitWarned = false;
};

}
