#include "zelvane/Logging/LogSystem.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace zelvane {

namespace {

constexpr const char* unlimitedLoggerName = "loggerUnlimited";
constexpr const char* rateLimitedLoggerName = "loggerRateLimited";

bool needsEscape(char c)
{
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// Whether any of the eight bytes of `word` needs escaping: a quote, a backslash or a control
// character. A borrow can flag a byte above a real hit, never a word without one.
bool wordNeedsEscape(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highBits = 0x8080808080808080;
    const auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highBits; };
    const std::uint64_t control = (word - ones * 0x20) & ~word & highBits;
    return (control | hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\'))) != 0;
}

// The position of the first byte of `text` at or after `from` that needs escaping, or its size.
// Log records are mostly plain text, so it skips eight bytes at a time.
std::size_t findEscape(std::string_view text, std::size_t from)
{
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (wordNeedsEscape(word)) {
            break;
        }
    }
    for (; i < text.size(); ++i) {
        if (needsEscape(text[i])) {
            return i;
        }
    }
    return text.size();
}

// Appends `text` as JSON string content: quote, backslash and control
// characters escaped, everything else as it is.
void appendEscaped(fmt::memory_buffer& out, std::string_view text)
{
    std::size_t runStart = 0;
    for (std::size_t i = findEscape(text, 0); i < text.size(); i = findEscape(text, runStart)) {
        out.append(text.substr(runStart, i - runStart));
        runStart = i + 1;
        switch (text[i]) {
        case '"': out.append(std::string_view("\\\"")); break;
        case '\\': out.append(std::string_view("\\\\")); break;
        case '\b': out.append(std::string_view("\\b")); break;
        case '\f': out.append(std::string_view("\\f")); break;
        case '\n': out.append(std::string_view("\\n")); break;
        case '\r': out.append(std::string_view("\\r")); break;
        case '\t': out.append(std::string_view("\\t")); break;
        default: fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned char>(text[i]));
        }
    }
    out.append(text.substr(runStart));
}

// The record's own keys; the pattern adds the others around them.
void formatRecordText(fmt::memory_buffer& out, std::string_view engineID, std::string_view category,
                      std::string_view message)
{
    out.append(std::string_view(R"("engineID": ")"));
    appendEscaped(out, engineID);
    out.append(std::string_view(R"(", "category": ")"));
    appendEscaped(out, category);
    out.append(std::string_view(R"(", "message": ")"));
    appendEscaped(out, message);
    out.push_back('"');
}

spdlog::level::level_enum toSpdlogLevel(LogLevel level)
{
    return static_cast<spdlog::level::level_enum>(level);
}

bool isWritableLevel(LogLevel level)
{
    return level <= LogLevel::Critical;
}

std::string utf8Text(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

spdlog::source_loc toSpdlogLocation(const SourceLocation& location)
{
    return spdlog::source_loc{location.file, location.line, location.function};
}

}

LogSystem& LogSystem::instance()
{
    static LogSystem logSystem;
    return logSystem;
}

LogSystem::LogSystem()
{
    setup(LoggerOptions{});
}

LogSystem::~LogSystem()
{
    // The pool's worker writes through the loggers' sinks: once the registry
    // has let go of the pool, dropping it here writes what is queued and joins
    // the worker, and only then do the loggers go.
    spdlog::shutdown();
    threadPool.reset();
    loggerRateLimited.reset();
    loggerUnlimited.reset();
}

void LogSystem::setup(const LoggerOptions& newOptions)
{
    options = newOptions;
    // Both loggers share one set of sinks, so the one log file has one owner
    // that counts its size and rotates it.
    auto sinks = createSinks();
    auto unlimited = createLogger(unlimitedLoggerName, false, sinks);
    auto rateLimited = createLogger(rateLimitedLoggerName, true, sinks);
    spdlog::flush_every(std::chrono::seconds(options.flushIntervalSeconds));

    if (loggerUnlimited && loggerRateLimited) {
        // Holders of the existing loggers write through the new sinks from now on.
        loggerUnlimited->swap(*unlimited);
        loggerRateLimited->swap(*rateLimited);
        return;
    }
    loggerUnlimited = unlimited;
    loggerRateLimited = rateLimited;
    spdlog::register_logger(loggerUnlimited);
    spdlog::register_logger(loggerRateLimited);
}

std::vector<spdlog::sink_ptr> LogSystem::createSinks() const
{
    std::vector<spdlog::sink_ptr> sinks;
    if (options.consoleSinkEnabled) {
        auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
        console->set_level(toSpdlogLevel(options.consoleLevel));
        sinks.push_back(console);
    }
    if (options.fileSinkEnabled) {
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            utf8Text(options.logFilePath), options.maxFileSizeBytes, options.maxFiles, options.rotateOnOpen);
        file->set_level(toSpdlogLevel(options.fileLevel));
        sinks.push_back(file);
    }
    return sinks;
}

std::shared_ptr<spdlog::async_logger> LogSystem::createLogger(const std::string& name, bool rateLimited,
                                                              const std::vector<spdlog::sink_ptr>& sinks)
{
    if (!threadPool) {
        spdlog::init_thread_pool(options.queueSize, options.threadCount);
        threadPool = spdlog::thread_pool();
    }
    auto policy = rateLimited ? spdlog::async_overflow_policy::overrun_oldest : spdlog::async_overflow_policy::block;
    auto logger = std::make_shared<spdlog::async_logger>(name, sinks.begin(), sinks.end(), threadPool, policy);
    logger->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(options.pattern, spdlog::pattern_time_type::local, "\r\n"));
    return logger;
}

void LogSystem::addUser()
{
    ++userCount;
}

void LogSystem::release()
{
    --userCount;
    if (userCount <= 0) {
        spdlog::shutdown();
    }
}

void LogSystem::log(std::string_view engineID, const SourceLocation& location, LogLevel level, bool rateLimited,
                    std::string_view category, std::string_view message)
{
    write(engineID, toSpdlogLocation(location), level, rateLimited, category, message);
}

void LogSystem::log(std::string_view engineID, LogLevel level, bool rateLimited, std::string_view category,
                    std::string_view message)
{
    write(engineID, spdlog::source_loc{}, level, rateLimited, category, message);
}

void LogSystem::write(std::string_view engineID, const spdlog::source_loc& location, LogLevel level, bool rateLimited,
                      std::string_view category, std::string_view message)
{
    if (!isWritableLevel(level)) {
        return;
    }
    fmt::memory_buffer text;
    formatRecordText(text, engineID, category, message);
    const std::string_view record(text.data(), text.size());
    if (!rateLimited) {
        loggerUnlimited->log(location, toSpdlogLevel(level), record);
        return;
    }
    if (threadPool->queue_size() >= static_cast<size_t>(options.queueSize)) {
        if (rateLimitWarned) {
            return;
        }
        fmt::memory_buffer warning;
        formatRecordText(warning, engineID, "Zelvane::CoreModule",
                         "Rate limiting log messages! Rate limited messages will be dropped until next logger flush.");
        loggerUnlimited->log(spdlog::source_loc{}, spdlog::level::warn, std::string_view(warning.data(), warning.size()));
        rateLimitWarned = true;
        return;
    }
    loggerRateLimited->log(location, toSpdlogLevel(level), record);
    rateLimitWarned = false;
}

void LogSystem::flush()
{
    // The pool's worker takes records in queue order: once it has taken the
    // second flush from the queue, the first one, and every record before it, is done.
    loggerUnlimited->flush();
    loggerUnlimited->flush();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threadPool->queue_size() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}
