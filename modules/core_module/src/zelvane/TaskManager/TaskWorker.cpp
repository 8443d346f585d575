#include "zelvane/TaskManager/TaskWorker.h"

#include <iostream>
#include <system_error>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/FlushLogAndExit.h"

namespace zelvane {

TaskWorker::~TaskWorker() = default;

void TaskWorker::onCreate(const EngineKey&)
{
    impl = getEngine()->makeUniqueEngineObject<TaskWorker_impl>();
}

void TaskWorker::run() { impl->run(); }
void TaskWorker::stop() { impl->stop(); }
void TaskWorker::wake() { impl->wake(); }
void TaskWorker::waitUntilDone() { impl->waitUntilDone(); }

void TaskWorker_impl::run()
{
    for (;;) {
        const bool lastPass = waitForStart();
        if (pendingTaskCount > 0) {
            ioContext.poll();
            ioContext.restart();
        }
        pendingTaskCount = 0;
        {
            std::lock_guard lock(doneMutex);
            done = true;
            doneCondition.notify_one();
        }
        if (lastPass) {
            return;
        }
    }
}

// Whether the pass is the last one is decided when its start signal is taken:
// a stop followed by a wake then always gets the pass it waits for, even when
// the stop comes while the previous pass is just reporting done.
bool TaskWorker_impl::waitForStart()
{
    try {
        std::unique_lock lock(startMutex);
        startCondition.wait(lock, [this] { return startRequested; });
        startRequested = false;
        return !running;
    } catch (const std::system_error& error) {
        std::cout << error.what() << std::endl;
        flushLogAndExit();
    }
}

void TaskWorker_impl::stop()
{
    running = false;
}

void TaskWorker_impl::wake()
{
    // Holding doneMutex from before the signal until `done` is cleared keeps the
    // pass that the signal starts from reporting done before it is cleared.
    std::lock_guard doneLock(doneMutex);
    std::lock_guard startLock(startMutex);
    startRequested = true;
    startCondition.notify_one();
    done = false;
}

void TaskWorker_impl::waitUntilDone()
{
    std::unique_lock lock(doneMutex);
    doneCondition.wait(lock, [this] { return done; });
}

}
