/*
 * Tests TaskManager's worker setup and shutdown and TaskWorker's loop. setupWorkers(n) creates n
 * worker threads through SmartThreadManager before the engine starts and may be called only once.
 * TaskWorker is also driven directly on a std::thread: each wake makes one pass, which
 * waitUntilDone waits for, and stop ends the loop at its next pass.
 */
#include <gtest/gtest.h>

#include <thread>

#include "zelvane/Engine/Engine.h"
#include "zelvane/MultiThreading/SmartThread/SmartThreadManager.h"
#include "zelvane/TaskManager/TaskManager.h"
#include "zelvane/TaskManager/TaskWorker.h"

namespace zelvane {
namespace {

void shutDown(Engine& engine)
{
    engine.stopEngine();
    // tick returns true only once shutdown has completed.
    while (!engine.tick(0.05f)) {
    }
}

TEST(TaskManagerTest, OneWorkerRunsOnTheNextSmartThreadAndStopsAtShutdown)
{
    Engine engine("ZelvaneLauncher");
    auto* taskManager = engine.getManager<TaskManager>();
    taskManager->setupWorkers(1);
    EXPECT_TRUE(taskManager->isSetupComplete());
    // The single worker is registered as smart thread 1, and no second thread exists.
    EXPECT_TRUE(engine.getManager<SmartThreadManager>()->isThreadRegistered(1));
    EXPECT_FALSE(engine.getManager<SmartThreadManager>()->isThreadRegistered(2));
    engine.startEngine();
    shutDown(engine);
    EXPECT_FALSE(engine.isRunning());
}

TEST(TaskManagerTest, WorkersThatNeverMadeAPassStillEndAtShutdown)
{
    Engine engine("ZelvaneLauncher");
    // The workers are never woken before the stop, yet shutdown still ends all three.
    engine.getManager<TaskManager>()->setupWorkers(3);
    engine.startEngine();
    shutDown(engine);
    EXPECT_FALSE(engine.isRunning());
}

TEST(TaskManagerTest, NoWorkersIsAValidSetup)
{
    Engine engine("ZelvaneLauncher");
    engine.getManager<TaskManager>()->setupWorkers(0);
    EXPECT_TRUE(engine.getManager<TaskManager>()->isSetupComplete());
    // Zero workers completes setup without creating any smart thread.
    EXPECT_FALSE(engine.getManager<SmartThreadManager>()->isThreadRegistered(1));
    engine.startEngine();
    shutDown(engine);
}

TEST(TaskManagerDeathTest, SecondSetupFailsItsAssertion)
{
    EXPECT_DEATH(
        {
            Engine engine("ZelvaneLauncher");
            engine.getManager<TaskManager>()->setupWorkers(0);
            engine.getManager<TaskManager>()->setupWorkers(0);
        },
        "!isSetupComplete\\(\\)");
}

TEST(TaskWorkerTest, EachWakeMakesOnePassAndAStopEndsTheLoop)
{
    Engine engine("ZelvaneLauncher");
    auto worker = engine.makeEngineObject<TaskWorker>();
    std::thread thread([&] { worker->run(); });
    for (int pass = 0; pass < 3; ++pass) {
        worker->wake();
        worker->waitUntilDone();
    }
    // After stop, one more wake is needed so run makes its last pass and returns, letting the
    // thread be joined.
    worker->stop();
    worker->wake();
    worker->waitUntilDone();
    thread.join();
}

TEST(TaskWorkerTest, StopAndWakeBeforeTheLoopStartsEndTheWorkerAfterOnePass)
{
    Engine engine("ZelvaneLauncher");
    auto worker = engine.makeEngineObject<TaskWorker>();
    // A stop and a wake made before run starts are kept, so run makes one pass and returns.
    worker->stop();
    worker->wake();
    std::thread thread([&] { worker->run(); });
    worker->waitUntilDone();
    thread.join();
}

}
}
