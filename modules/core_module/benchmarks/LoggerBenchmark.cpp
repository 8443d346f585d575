// The caller's cost of one log record: our Logger next to a bare spdlog asynchronous logger
// that writes the same record bytes (the pattern and the engine id, category and message
// formatted into it) through the same kind of file sink. The queue is drained outside the
// timed region every batch, so the figures show the cost of formatting and enqueueing, not the
// worker's writing. The log files go to a folder of its own that is removed at the end.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/LogSystem.h"
#include "zelvane/Logging/Logger.h"

namespace {

constexpr int batch = 4096;
const std::string message = "TID: 1, Name: Game. Torrent state changed to downloading.";
const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvane-logger-benchmark-XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()));
}();

void waitForDrain()
{
    auto pool = zelvane::LogSystem::instance().getThreadPool();
    while (pool->queue_size() > 0) {
        std::this_thread::yield();
    }
}

template <class Log>
void timeCalls(benchmark::State& state, const Log& log)
{
    int count = 0;
    for (auto _ : state) {
        log();
        if (++count % batch == 0) {
            state.PauseTiming();
            waitForDrain();
            state.ResumeTiming();
        }
    }
    waitForDrain();
}

void LoggerLog(benchmark::State& state)
{
    zelvane::Engine engine("ZelvaneLauncher");
    auto* logger = engine.getManager<zelvane::Logger>();
    zelvane::LoggerOptions options;
    options.consoleSinkEnabled = false;
    options.fileSinkEnabled = true;
    options.logFilePath = folder / "logger.txt";
    logger->setup(options);
    timeCalls(state, [&] {
        logger->log(zelvane::SourceLocation::current(), zelvane::LogLevel::Info, false, "Zelvane::TorrentManager",
                    message);
    });
}
BENCHMARK(LoggerLog);

void BareSpdlogAsyncLog(benchmark::State& state)
{
    const zelvane::LoggerOptions options;
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((folder / "bare.txt").string(),
                                                                       options.maxFileSizeBytes, options.maxFiles, true);
    auto logger = std::make_shared<spdlog::async_logger>("bare", sink, zelvane::LogSystem::instance().getThreadPool());
    logger->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(options.pattern, spdlog::pattern_time_type::local, "\r\n"));
    timeCalls(state, [&] {
        logger->log(spdlog::source_loc{__FILE__, __LINE__, __func__}, spdlog::level::info,
                    R"("engineID": "{}", "category": "{}", "message": "{}")", "ZelvaneLauncher",
                    "Zelvane::TorrentManager", message);
    });
}
BENCHMARK(BareSpdlogAsyncLog);

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
