/*
 * Checks what the Logger writes to its file: one JSON object per line with keys in a fixed order
 * and CRLF endings, escaping of special characters, level names and filtering, the engine ID,
 * rotation of an existing file on open, and the warning given when the asynchronous queue is full.
 * The fixture's engine owns the Logger, and setUpLog attaches a LogCapture to log/log.txt in a
 * temporary folder with the given LoggerOptions. Records go through the shared LogSystem thread
 * pool, so tests flush it before reading the file. GateSink and BlockedWorker hold that pool's
 * worker so the queue can be filled on purpose.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/LogSystem.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TaskManager/TaskManager.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LogCapture.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

constexpr const char* category = "Zelvane::Launcher";

class LoggerTest : public ::testing::Test {
protected:
    // The capture is optional, so each test can choose its options before the file is opened;
    // tests that change files beforehand call this afterwards.
    void setUpLog(LoggerOptions options = {}) { log.emplace(*logger, logFile, options); }

    std::vector<std::string> flushedLines()
    {
        // Flushing first makes every queued record reach the file before it is read.
        LogSystem::instance().flush();
        return testing::readLines(logFile);
    }

    testing::TemporaryFolder folder;
    std::filesystem::path logFile = folder / "log" / "log.txt";
    Engine engine{"ZelvaneLauncher"};
    Logger* logger = engine.getManager<Logger>();
    std::optional<testing::LogCapture> log;
};

TEST_F(LoggerTest, RecordIsOneJsonObjectWithItsKeysInOrder)
{
    setUpLog();
    // SourceLocation::current() records the line it stands on, which is the next line, so if this
    // line is 40 the record must read "LoggerTests.cpp:41".
    const int line = __LINE__ + 1;
    logger->log(SourceLocation::current(), LogLevel::Info, false, category, "Hello");
    const auto lines = flushedLines();
    ASSERT_EQ(lines.size(), 1u);
    // ordered_json keeps the keys in the order they appear in the text, so the key list below
    // checks the written order.
    const auto record = nlohmann::ordered_json::parse(lines[0]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) {
        keys.push_back(key);
    }
    EXPECT_THAT(keys, ElementsAre("time", "level", "engineID", "category", "message", "process", "thread", "line"));
    EXPECT_THAT(record["time"].get<std::string>(),
                MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}[+-][0-9]{2}:[0-9]{2}"));
    EXPECT_EQ(record["level"], "info");
    // The fixture's engine is never started, so records carry the default ID instead of
    // "ZelvaneLauncher"; the started-engine test below shows the name taking its place after a
    // start.
    EXPECT_EQ(record["engineID"], "Zelvane_Engine");
    EXPECT_EQ(record["category"], category);
    EXPECT_EQ(record["message"], "Hello");
    EXPECT_EQ(record["process"], std::to_string(getpid()));
    EXPECT_EQ(record["thread"], std::to_string(gettid()));
    EXPECT_EQ(record["line"], "LoggerTests.cpp:" + std::to_string(line));
}

TEST_F(LoggerTest, LinesEndWithCarriageReturnAndLineFeed)
{
    setUpLog();
    logger->log(LogLevel::Info, false, category, "one");
    logger->log(LogLevel::Info, false, category, "two");
    LogSystem::instance().flush();
    const std::string content = testing::readFile(logFile);
    // Exactly two records, each a single braced object with no CR or LF inside and ending in CR
    // LF.
    EXPECT_THAT(content, MatchesRegex("\\{[^\r\n]*\\}\r\n\\{[^\r\n]*\\}\r\n"));
}

TEST_F(LoggerTest, RecordWithoutLocationHasAnEmptyLine)
{
    setUpLog();
    logger->log(LogLevel::Warn, false, category, "no location");
    const auto record = log->records().at(0);
    // Without a source location, the file and line parts around the colon are both empty; Warn is
    // written as "warning".
    EXPECT_EQ(record["line"], ":");
    EXPECT_EQ(record["level"], "warning");
}

TEST_F(LoggerTest, LevelNamesAndDroppedLevels)
{
    LoggerOptions options;
    options.fileLevel = LogLevel::Trace;
    setUpLog(options);
    // Even with fileLevel at Trace, only Info through Critical appear: Trace, Debug and the
    // unknown value 9 are not written.
    for (auto level : {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error,
                       LogLevel::Critical, static_cast<LogLevel>(9)}) {
        logger->log(level, false, category, "text");
    }
    std::vector<std::string> levels;
    for (const auto& record : log->records()) {
        levels.push_back(record["level"]);
    }
    EXPECT_THAT(levels, ElementsAre("info", "warning", "error", "critical"));
}

TEST_F(LoggerTest, SpecialCharactersAreEscapedSoTheRecordStaysOneLine)
{
    setUpLog();
    const std::string message = "quote \" backslash \\ break \n return \r tab \t bell \x07 path C:\\Games\\a.bin";
    const std::string categoryText = "Cat\"egory";
    logger->log(LogLevel::Info, false, categoryText, message);
    const auto lines = flushedLines();
    ASSERT_EQ(lines.size(), 1u);
    const auto record = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(record["message"], message);
    EXPECT_EQ(record["category"], categoryText);
    // In the raw line each backslash of the path is doubled, showing the escaping happens in the
    // file text, not only after parsing.
    EXPECT_NE(lines[0].find(R"(C:\\Games\\a.bin)"), std::string::npos);
}

TEST_F(LoggerTest, EveryCharacterToEscapeIsFoundWhereverItStands)
{
    setUpLog();
    // Each special character at every place of a long run of plain text, with UTF-8 after it,
    // which stays as it is.
    std::vector<std::string> messages;
    for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
        // Positions 0 through 17 all fall in the 25-character ASCII prefix, so 5 characters at 18
        // places give 90 messages, each with the multi-byte sequence after the special character.
        for (std::size_t at = 0; at <= 17; ++at) {
            std::string text = "plain text of twenty-odd \xc3\xa9t\xc3\xa9";
            text.insert(at, 1, special);
            messages.push_back(text);
        }
    }
    for (const auto& message : messages) {
        logger->log(LogLevel::Info, false, category, message);
    }
    std::vector<std::string> logged;
    for (const auto& record : log->records()) {
        logged.push_back(record["message"]);
    }
    // Parsing each record must give back the exact message, so no special character is missed and
    // no byte is altered.
    EXPECT_EQ(logged, messages);
}

TEST_F(LoggerTest, StartedEngineNameReplacesTheDefaultEngineID)
{
    setUpLog();
    logger->log(LogLevel::Info, false, category, "before");
    // This second engine writes through the same LogSystem, so its record lands in the fixture's
    // capture file; after its start, records carry its name.
    Engine started("ZelvaneLauncherUpdater");
    started.getManager<TaskManager>()->setupWorkers(0);
    started.startEngine();
    started.getManager<Logger>()->log(LogLevel::Info, false, category, "after");
    std::vector<std::string> engineIDs;
    for (const auto& record : log->records()) {
        engineIDs.push_back(record["engineID"]);
    }
    EXPECT_THAT(engineIDs, ElementsAre("Zelvane_Engine", "ZelvaneLauncherUpdater"));
    // The started engine must be stopped and ticked to completion before it is destroyed, as the
    // fixture's TearDown does for its own engine.
    started.stopEngine();
    while (!started.tick(0.05f)) {
    }
}

TEST_F(LoggerTest, OpeningANonEmptyFileRotatesIt)
{
    testing::writeFile(logFile, "current\n");
    for (int index = 1; index <= 5; ++index) {
        testing::writeFile(folder / "log" / ("log." + std::to_string(index) + ".txt"), "old " + std::to_string(index));
    }
    // Opening a non-empty log.txt shifts each log.N.txt to log.N+1.txt and moves log.txt to
    // log.1.txt, so "old 4" ends up in log.5.txt, while "old 5" is gone and no log.6.txt appears.
    setUpLog();
    logger->log(LogLevel::Info, false, category, "fresh");
    ASSERT_EQ(flushedLines().size(), 1u);
    EXPECT_EQ(testing::readFile(folder / "log" / "log.1.txt"), "current\n");
    EXPECT_EQ(testing::readFile(folder / "log" / "log.2.txt"), "old 1");
    EXPECT_EQ(testing::readFile(folder / "log" / "log.5.txt"), "old 4");
    EXPECT_FALSE(std::filesystem::exists(folder / "log" / "log.6.txt"));
}

TEST_F(LoggerTest, OpeningAnEmptyFileKeepsIt)
{
    // An empty existing file is reused without rotation, so no log.1.txt is made.
    testing::writeFile(logFile, "");
    setUpLog();
    logger->log(LogLevel::Info, false, category, "first");
    EXPECT_EQ(flushedLines().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "log" / "log.1.txt"));
}

// A sink that holds the log's worker thread until released, so the queue can be filled.
class GateSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit GateSink(std::shared_future<void> gate) : gate(std::move(gate)) {}

protected:
    // Blocks the pool thread inside the sink until the shared future is made ready; all copies of
    // the future are released together.
    void sink_it_(const spdlog::details::log_msg&) override { gate.wait(); }
    void flush_() override {}

private:
    std::shared_future<void> gate;
};

class BlockedWorker {
public:
    // Posts one message to the LogSystem pool and spins until the queue is empty, meaning a worker
    // has taken that message and is now blocked in GateSink.
    BlockedWorker()
    {
        auto pool = LogSystem::instance().getThreadPool();
        blocker = std::make_shared<spdlog::async_logger>("blocker", std::make_shared<GateSink>(release.get_future().share()),
                                                         pool);
        blocker->info("hold");
        while (pool->queue_size() > 0) {
            std::this_thread::yield();
        }
    }
    // A promise's value can be set only once, so each BlockedWorker is unblocked once.
    void unblock() { release.set_value(); }

private:
    std::promise<void> release;
    std::shared_ptr<spdlog::async_logger> blocker;
};

TEST_F(LoggerTest, FullQueueGivesOneRateLimitWarningUntilARecordFindsRoom)
{
    LoggerOptions options;
    // With a queue of three and the worker blocked, the first three records fit and later ones
    // find no room.
    options.queueSize = 3;
    setUpLog(options);

    auto fill = [&](const std::string& round) {
        BlockedWorker worker;
        for (int index = 0; index < 6; ++index) {
            // The true argument makes these records subject to rate limiting, unlike the false
            // used elsewhere.
            logger->log(LogLevel::Info, true, category, round + std::to_string(index));
        }
        worker.unblock();
        LogSystem::instance().flush();
    };
    fill("a");
    logger->log(LogLevel::Info, true, category, "room");
    fill("b");

    const auto messages = log->messages();
    const std::string warning =
        "Rate limiting log messages! Rate limited messages will be dropped until next logger flush.";
    // Each full queue gives three records, then one warning, and the other three are dropped;
    // "room" is written after the flush, and the next full queue gives the warning again.
    EXPECT_THAT(messages, ElementsAre("a0", "a1", "a2", warning, "room", "b0", "b1", "b2", warning));
}

}
}
