#include "zelvane/Launcher/EngineHost.h"

#include <chrono>

#include "zelvane/Logging/Logger.h"
#include "zelvane/MultiThreading/SmartThread/SmartThreadManager.h"
#include "zelvane/TaskManager/TaskManager.h"
#include "zelvane/Timer/Timer.h"
#include "zelvane/TorrentManager/P2PModule.h"

namespace zelvane {

namespace {

constexpr std::chrono::duration<double> tickPeriod{0.05};

LoggerOptions launcherLogOptions(std::filesystem::path logPath)
{
    LoggerOptions options;
    options.fileSinkEnabled = true;
    options.logFilePath = std::move(logPath);
    return options;
}

}

EngineHost::EngineHost() : engine(std::make_unique<Engine>("ZelvaneLauncher")) {}

// An engine still active (an exception between `launch` and `stop`, say) is
// stopped first, so that its thread never outlives it.
EngineHost::~EngineHost()
{
    if (isActive()) {
        stop();
    }
}

EngineHandle EngineHost::handle()
{
    return engine->getHandle();
}

void EngineHost::launch(std::filesystem::path logPath)
{
    engine->addModule<P2PModule>();
    engine->getManager<TaskManager>()->setupWorkers(1);
    engine->getManager<Logger>()->setup(launcherLogOptions(std::move(logPath)));
    startPending = true;
    engineThread = engine->getManager<SmartThreadManager>()->createThread([this] { runEngineLoop(); });
}

bool EngineHost::isActive() const
{
    return engine->isRunning() || startPending;
}

void EngineHost::stop()
{
    engine->stopEngine();
    engineThread->join();
}

void EngineHost::runEngineLoop()
{
    engine->startEngine();
    startPending = false;
    Timer timer;
    timer.start();
    while (engine->isRunning()) {
        const auto delta = timer.getDeltaSeconds();
        if (engine->tick(static_cast<float>(delta.count()))) {
            return;
        }
        // A stop request ends the wait at once instead of after the rest of the pace.
        engine->waitForTick(timer.timeUntilElapsed(tickPeriod));
    }
}

}
