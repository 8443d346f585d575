/*
 * Exercises the engine's life cycle through its public calls: starting with a module that adds a
 * manager, the two-tick stop, waking a thread blocked in waitForTick, manager ordering, lookup by
 * name, handles, and the order in which managers are destroyed. The fixture gives each test a
 * fresh engine named ZelvaneLauncher with a LogCapture on its Logger, and TearDown drives any
 * still-running engine through stopEngine and ticks. The small Manager subclasses each do one
 * thing: declare a name and a dependency, delay shutdown readiness, record the engine seen in
 * onCreate, or keep a logging thread until destruction. Death tests match the text of the failed
 * assertion, and the setup test runs a separate program because that start ends the process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/LogSystem.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TaskManager/TaskManager.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LogCapture.h"
#include "zelvane/testing/ProgramRun.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for the torrent manager: the launcher's fifth manager, depending on the Logger.
class TorrentManagerStandIn : public Manager {
public:
    using Manager::Manager;
    // The engine orders managers by these names and dependencies: depending on Logger puts
    // TorrentManager last in the start order and first in the shutdown order checked below.
    static std::string_view getManagerName() { return "TorrentManager"; }
    std::set<std::string_view> getDependencies() const override { return {"Logger"}; }
};

// Adds TorrentManagerStandIn when the engine asks the module to register its managers, so adding
// this module gives the launcher engine its fifth manager.
class LauncherLikeModule : public Module {
public:
    using Module::Module;
    void registerManagers(const EngineKey&) override { getEngine()->addManager<TorrentManagerStandIn>(); }
    std::string_view getName() const override { return "P2PModule"; }
};

// Becomes ready for shutdown only when the test says so.
class SlowToStopManager : public Manager {
public:
    using Manager::Manager;
    static std::string_view getManagerName() { return "SlowToStopManager"; }
    // Only records the request: pre-shutdown stays incomplete until the test calls becomeReady,
    // and until then every tick returns false.
    void onPreShutdown(const EngineKey&) override { preShutdownRequested = true; }
    void becomeReady() { setPreShutdownComplete(); }
    // Read by the test after the first tick to confirm the engine sent the pre-shutdown request.
    bool preShutdownRequested = false;
};

// Keeps the engine pointer that getEngine returns inside onCreate, after the base onCreate has
// run, so tests can check the engine is already attached then.
class CountingManager : public Manager {
public:
    using Manager::Manager;
    static std::string_view getManagerName() { return "CountingManager"; }
    void onCreate(const EngineKey& key) override
    {
        Manager::onCreate(key);
        engineSeenInOnCreate = getEngine();
    }
    Engine* engineSeenInOnCreate = nullptr;
};

// Keeps a thread that logs until the manager is destroyed, as the torrent
// manager's session thread does, and logs once more on the way out.
class LoggingThreadManager : public Manager {
public:
    using Manager::Manager;
    // The worker is stopped and joined before the Manager base is destroyed, and its last log call
    // runs during the join, so the Logger must still exist here; the destruction test relies on
    // this.
    ~LoggingThreadManager() override
    {
        stopping = true;
        worker.join();
    }
    static std::string_view getManagerName() { return "LoggingThreadManager"; }
    std::set<std::string_view> getDependencies() const override { return {"Logger"}; }
    void onCreate(const EngineKey& key) override
    {
        Manager::onCreate(key);
        // The lambda captures this, so the thread must end before the object does, which the
        // destructor ensures.
        worker = std::thread([this] {
            while (!stopping) {
                log("working");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            log("thread ends");
        });
    }

private:
    void log(const std::string& message)
    {
        // Goes through the engine on each call, so the Logger is looked up again on every message,
        // including the final one.
        getEngine()->getManager<Logger>()->log(LogLevel::Info, false, "Zelvane::CoreModule", message);
    }

    // Atomic because the destructor writes it on one thread while the worker reads it on another.
    std::atomic<bool> stopping = false;
    std::thread worker;
};

class EngineTest : public ::testing::Test {
protected:
    // A started engine must shut down before it is destroyed: the task worker's thread is joined then.
    void TearDown() override
    {
        if (engine.isRunning()) {
            engine.stopEngine();
            // tick returns true only when shutdown has completed; after a stop request the first
            // tick returns false, so this loop makes at least two passes.
            while (!engine.tick(0.05f)) {
            }
        }
    }

    void startLauncherEngine()
    {
        engine.addModule<LauncherLikeModule>();
        // A worker count marks TaskManager as set up; without this call startEngine ends the
        // process, as the last test shows.
        engine.getManager<TaskManager>()->setupWorkers(1);
        engine.startEngine();
    }

    // Members are built in this order and destroyed in reverse: the log file's folder exists
    // before the capture opens it, and the capture goes before the engine that owns its Logger.
    testing::TemporaryFolder folder;
    Engine engine{"ZelvaneLauncher"};
    testing::LogCapture log{*engine.getManager<Logger>(), folder / "log.txt"};
};

TEST_F(EngineTest, LauncherManagersStartAndShutDownInTheirFixedOrders)
{
    startLauncherEngine();
    EXPECT_THAT(engine.computeManagerOrder(StartOrder),
                ElementsAre("SmartThreadManager", "Logger", "VirtualFileSystemManager", "TaskManager",
                            "TorrentManager"));
    EXPECT_THAT(engine.computeManagerOrder(ShutdownOrder),
                ElementsAre("TorrentManager", "TaskManager", "VirtualFileSystemManager", "Logger",
                            "SmartThreadManager"));
    EXPECT_TRUE(engine.isRunning());

    // Stopping takes two ticks: the first returns false with the engine still running, and the
    // second returns true with the engine stopped.
    engine.stopEngine();
    EXPECT_FALSE(engine.tick(0.05f));
    EXPECT_TRUE(engine.isRunning());
    EXPECT_TRUE(engine.tick(0.05f));
    EXPECT_FALSE(engine.isRunning());

    // The same shutdown order appears in both the pre-shutdown and shutdown messages, matching
    // computeManagerOrder(ShutdownOrder) above.
    const std::string order = "TorrentManager, TaskManager, VirtualFileSystemManager, Logger, SmartThreadManager.";
    EXPECT_THAT(log.messages(),
                ElementsAre("Engine stop request received.",
                            "Sending PreShutdown Request to Managers in the following order: " + order,
                            "PreShutdown has completed.",
                            "Sending Shutdown Request to Managers in the following order: " + order));
}

TEST_F(EngineTest, EngineRecordsCarryTheEngineNameAndTheirSourceLine)
{
    startLauncherEngine();
    engine.stopEngine();
    // Record 0 is the engine's "Engine stop request received." message; its line field gives the
    // engine's own source file and line, e.g. "Engine.cpp:123".
    const auto record = log.records().at(0);
    EXPECT_EQ(record["engineID"], "ZelvaneLauncher");
    EXPECT_EQ(record["category"], "Zelvane::CoreModule");
    EXPECT_THAT(record["line"].get<std::string>(), ::testing::MatchesRegex("Engine\\.cpp:[0-9]+"));
}

TEST_F(EngineTest, TicksBeforeAStopRequestChangeNothing)
{
    startLauncherEngine();
    // Any delta is accepted, including zero, negative and very large values; without a stop
    // request a tick neither stops the engine nor logs.
    for (float delta : {0.0f, 0.05f, 1000.0f, -1.0f}) {
        EXPECT_FALSE(engine.tick(delta));
    }
    EXPECT_TRUE(engine.isRunning());
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(EngineTest, StopBeforeStartStillStartsThenShutsDownInTwoTicks)
{
    // A stop request made before startEngine is kept through the start, so the next two ticks shut
    // the engine down.
    engine.stopEngine();
    startLauncherEngine();
    EXPECT_TRUE(engine.isRunning());
    EXPECT_FALSE(engine.tick(0.05f));
    EXPECT_TRUE(engine.tick(0.05f));
    EXPECT_FALSE(engine.isRunning());
}

TEST_F(EngineTest, ShutdownWaitsForAManagerThatIsNotYetReady)
{
    auto slow = engine.addManager<SlowToStopManager>();
    // Zero workers is enough setup to start and creates no worker thread.
    engine.getManager<TaskManager>()->setupWorkers(0);
    engine.startEngine();
    engine.stopEngine();
    EXPECT_FALSE(engine.tick(0.05f));
    EXPECT_TRUE(slow->preShutdownRequested);
    // While a manager has not finished pre-shutdown, every tick returns false; the tick right
    // after becomeReady completes the shutdown.
    EXPECT_FALSE(engine.tick(0.05f));
    EXPECT_FALSE(engine.tick(0.05f));
    slow->becomeReady();
    EXPECT_TRUE(engine.tick(0.05f));
}

// The owner's loop waits a minute between ticks here: each event must end the wait long before.
TEST_F(EngineTest, StopRequestAndAManagerBecomingReadyWakeTheTickLoop)
{
    using namespace std::chrono_literals;
    auto slow = engine.addManager<SlowToStopManager>();
    engine.getManager<TaskManager>()->setupWorkers(0);
    engine.startEngine();
    // std::async with launch::async runs the wait on its own thread; the future that async returns
    // blocks in its destructor until that thread ends, which matters when waiting is reassigned
    // below.
    auto waitInAnotherThread = [&] { return std::async(std::launch::async, [&] { engine.waitForTick(60s); }); };

    auto waiting = waitInAnotherThread();
    engine.stopEngine();
    // The wait was given 60 s, so being ready within 30 s shows the stop request woke it before
    // its timeout.
    EXPECT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(engine.tick(0.05f));
    // The core managers became ready during that tick; their wake is taken here.
    engine.waitForTick(0s);

    waiting = waitInAnotherThread();
    slow->becomeReady();
    // Becoming ready through setPreShutdownComplete wakes the waiting thread too, not only
    // stopEngine.
    EXPECT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(engine.tick(0.05f));
}

TEST_F(EngineTest, ManagerOrderOfAnUnknownModeIsEmpty)
{
    // Only StartOrder and ShutdownOrder give an order; any other mode value, here 2 and -1, gives
    // an empty list.
    EXPECT_THAT(engine.computeManagerOrder(2), IsEmpty());
    EXPECT_THAT(engine.computeManagerOrder(-1), IsEmpty());
}

TEST_F(EngineTest, SelfUpdaterEngineOrdersItsCoreManagers)
{
    // Without a module the engine holds only its four core managers, with shutdown in the reverse
    // of start.
    EXPECT_THAT(engine.computeManagerOrder(StartOrder),
                ElementsAre("SmartThreadManager", "Logger", "VirtualFileSystemManager", "TaskManager"));
    EXPECT_THAT(engine.computeManagerOrder(ShutdownOrder),
                ElementsAre("TaskManager", "VirtualFileSystemManager", "Logger", "SmartThreadManager"));
}

TEST_F(EngineTest, UnknownManagerNameThrowsOutOfRange)
{
    // Looking up an unknown name throws std::out_of_range and leaves the manager set unchanged at
    // four.
    EXPECT_THROW(engine.getManager("NoSuchManager"), std::out_of_range);
    EXPECT_EQ(engine.computeManagerOrder(StartOrder).size(), 4u);
}

TEST_F(EngineTest, AddingAManagerTwiceKeepsTheSecond)
{
    auto first = engine.addManager<CountingManager>();
    auto second = engine.addManager<CountingManager>();
    // A second addManager of the same type replaces the first: the engine hands out the new one
    // and keeps no reference to the old one, which has a use count of 1.
    EXPECT_EQ(engine.getManager<CountingManager>(), second.get());
    EXPECT_EQ(first.use_count(), 1);
    // Five means the replaced manager left no extra entry in the order.
    EXPECT_EQ(engine.computeManagerOrder(StartOrder).size(), 5u);
}

TEST_F(EngineTest, OnCreateAlreadySeesTheEngine)
{
    auto manager = engine.addManager<CountingManager>();
    // Both addManager and makeEngineObject attach the engine before onCreate runs.
    EXPECT_EQ(manager->engineSeenInOnCreate, &engine);
    auto object = engine.makeEngineObject<CountingManager>();
    EXPECT_EQ(object->engineSeenInOnCreate, &engine);
}

TEST_F(EngineTest, HandleCopiesReachTheSameManagers)
{
    EngineHandle handle = engine.getHandle();
    EngineHandle copy = handle;
    // A copied handle reaches the same manager instances as the engine and as the handle it was
    // copied from.
    EXPECT_EQ(copy.getManager<Logger>(), engine.getManager<Logger>());
    EXPECT_EQ(copy.getManager<TaskManager>(), handle.getManager<TaskManager>());
}

TEST(EngineDestructionTest, ManagersGoDependentsFirstSoTheirThreadsCanStillLog)
{
    testing::TemporaryFolder folder;
    const auto logFile = folder / "log.txt";
    {
        Engine engine("ZelvaneLauncher");
        const testing::LogCapture log(*engine.getManager<Logger>(), logFile);
        engine.addManager<LoggingThreadManager>();
    }
    // Records pass through the shared asynchronous LogSystem, so it is flushed before the file is
    // read.
    LogSystem::instance().flush();
    EXPECT_EQ(testing::readJsonLines(logFile).back()["message"], "thread ends");
}

TEST(EngineDeathTest, DefaultHandleFailsItsSetupAssertion)
{
    EngineHandle handle;
    // A default-constructed handle is not set up, and any manager lookup through it fails the
    // _bIsSetup assertion.
    EXPECT_DEATH(handle.getManager<Logger>(), "_bIsSetup");
}

TEST(EngineDeathTest, AddingAManagerToARunningEngineFailsItsAssertion)
{
    // The body runs in the death test's child process; the engine must be running before
    // addManager, so workers are set up first to let startEngine succeed.
    EXPECT_DEATH(
        {
            Engine engine("ZelvaneLauncher");
            engine.getManager<TaskManager>()->setupWorkers(0);
            engine.startEngine();
            engine.addManager<CountingManager>();
        },
        "!_bIsRunning");
}

// The missing-setup start runs in a program of its own: it ends the process,
// and the record it writes just before must still reach the log file.
TEST(EngineStartTest, ManagerWithoutSetupEndsTheProcessAfterItsRecord)
{
    testing::TemporaryFolder folder;
    const auto logFile = folder / "log.txt";
    // A program ended by a signal would give 128 + the signal, so this is an exit with code 1.
    ASSERT_EQ(testing::runProgram(ENGINE_START_WITHOUT_SETUP, {logFile.string()}, folder.path()).exitCode, 1);
    // Exactly one line shows the process ended right after the error record reached the file.
    const auto lines = testing::readLines(logFile);
    ASSERT_EQ(lines.size(), 1u);
    const auto record = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(record["level"], "error");
    EXPECT_EQ(record["message"],
              "Unable to start the engine. Manager: TaskManager requires setup before engine start. Please ensure "
              "that manager is properly setup before starting the application.");
}

}
}
