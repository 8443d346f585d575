// The caller's cost of one log record: our Logger next to a bare spdlog
// asynchronous logger with the same pattern and a file sink. The queue is
// drained outside the timed region every batch, so the figures show the cost
// of formatting and enqueueing, not the worker's writing.
#include <benchmark/benchmark.h>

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

std::filesystem::path benchmarkFolder()
{
    auto folder = std::filesystem::temp_directory_path() / "zelvane-logger-benchmark";
    std::filesystem::create_directories(folder);
    return folder;
}

void waitForDrain()
{
    auto pool = zelvane::LogSystem::instance().getThreadPool();
    while (pool->queue_size() > 0) {
        std::this_thread::yield();
    }
}

void LoggerLog(benchmark::State& state)
{
    zelvane::Engine engine("ZelvaneLauncher");
    auto* logger = engine.getManager<zelvane::Logger>();
    zelvane::LoggerOptions options;
    options.consoleSinkEnabled = false;
    options.fileSinkEnabled = true;
    options.maxFileSizeBytes = 1 << 30;
    options.logFilePath = benchmarkFolder() / "logger.txt";
    logger->setup(options);
    int count = 0;
    for (auto _ : state) {
        logger->log(zelvane::SourceLocation::current(), zelvane::LogLevel::Info, false, "Zelvane::TorrentManager",
                    message);
        if (++count % batch == 0) {
            state.PauseTiming();
            waitForDrain();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(LoggerLog);

void BareSpdlogAsyncLog(benchmark::State& state)
{
    auto pool = zelvane::LogSystem::instance().getThreadPool();
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((benchmarkFolder() / "bare.txt").string(),
                                                                       1 << 30, 5, true);
    auto logger = std::make_shared<spdlog::async_logger>("bare", sink, pool);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(zelvane::LoggerOptions{}.pattern,
                                                                      spdlog::pattern_time_type::local, "\r\n"));
    int count = 0;
    for (auto _ : state) {
        logger->log(spdlog::source_loc{__FILE__, __LINE__, __func__}, spdlog::level::info, message);
        if (++count % batch == 0) {
            state.PauseTiming();
            waitForDrain();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BareSpdlogAsyncLog);

}

BENCHMARK_MAIN();
