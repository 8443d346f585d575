/*
 * Starts one worker thread per TaskWorker and, at shutdown, lets each worker finish a final pass
 * before joining its thread.
 */
#include "zelvane/TaskManager/TaskManager.h"

#include "zelvane/Assert.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/MultiThreading/SmartThread/SmartThreadManager.h"
#include "zelvane/TaskManager/TaskWorker.h"

namespace zelvane {

void TaskManager::setupWorkers(int32_t workerCount)
{
    ZELVANE_ASSERT(!isSetupComplete());
    auto* smartThreadManager = getEngine()->getManager<SmartThreadManager>();
    // Every worker exists before any thread starts, so no thread reads _workers while it grows.
    for (int32_t index = 0; index < workerCount; ++index) {
        _workers.push_back(getEngine()->makeEngineObject<TaskWorker>());
    }
    for (int32_t copyCount = 0; copyCount < workerCount; ++copyCount) {
        threads.push_back(smartThreadManager->createThread([this, copyCount] {
            ZELVANE_ASSERT(static_cast<int>(_workers.size()) > copyCount);
            _workers[copyCount]->run();
        }));
    }
    setSetupComplete();
}

void TaskManager::onShutdown(const EngineKey&)
{
    for (const auto& worker : _workers) {
        // stop comes before wake so that the pass the wake starts is the worker's last one;
        // waitUntilDone then returns once that pass reports done.
        worker->stop();
        worker->wake();
        worker->waitUntilDone();
    }
    for (const auto& thread : threads) {
        thread->join();
    }
}

}
