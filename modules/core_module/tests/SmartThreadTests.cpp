/*
 * Tests how SmartThreadManager numbers threads and tracks their life on Linux. The engine's thread
 * is id 0, and created threads take 1, 2 and so on in creation order, including threads created
 * from a body. Each thread is registered before its body runs and stays alive after the body until
 * join, and join waits for the body. Observers are told of registrations until removed, and a
 * second join fails an assertion. threadIsAlive checks the kernel's per-thread entries under
 * /proc/self/task by native id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "zelvane/Engine/Engine.h"
#include "zelvane/MultiThreading/SmartThread/SmartThreadManager.h"
#include "zelvane/testing/Waiting.h"

namespace zelvane {
namespace {

using namespace std::chrono_literals;

bool threadIsAlive(uint32_t nativeThreadID)
{
    // /proc/self/task has one entry for each live thread of the process, named by its kernel
    // thread id.
    return std::filesystem::exists("/proc/self/task/" + std::to_string(nativeThreadID));
}

class SmartThreadTest : public ::testing::Test {
protected:
    Engine engine{"ZelvaneLauncher"};
    SmartThreadManager* manager = engine.getManager<SmartThreadManager>();
};

TEST_F(SmartThreadTest, IdsFollowRegistrationOrderStartingWithTheEngineThread)
{
    std::promise<uint32_t> firstNative, secondNative;
    auto first = manager->createThread([&] { firstNative.set_value(SmartThreadManager::currentNativeThreadID()); });
    auto second = manager->createThread([&] { secondNative.set_value(SmartThreadManager::currentNativeThreadID()); });

    EXPECT_EQ(manager->findSmartThreadID(SmartThreadManager::currentNativeThreadID()), 0);
    // The engine thread is found as id 0, yet isThreadRegistered(0) is false, while created
    // threads report true.
    EXPECT_FALSE(manager->isThreadRegistered(0));
    EXPECT_EQ(first->getSmartThreadID(), 1);
    EXPECT_EQ(second->getSmartThreadID(), 2);
    EXPECT_EQ(manager->findSmartThreadID(firstNative.get_future().get()), 1);
    EXPECT_EQ(manager->findSmartThreadID(secondNative.get_future().get()), 2);
    EXPECT_TRUE(manager->isThreadRegistered(1));
    EXPECT_TRUE(manager->isThreadRegistered(2));
    first->join();
    second->join();
}

TEST_F(SmartThreadTest, BodyRunsOnlyAfterItsThreadIsRegistered)
{
    std::promise<std::optional<int32_t>> idSeenByBody;
    auto thread = manager->createThread(
        [&] { idSeenByBody.set_value(manager->findSmartThreadID(SmartThreadManager::currentNativeThreadID())); });
    // The body looks up its own id; getting its thread's id rather than nothing shows registration
    // finished before the body started.
    EXPECT_EQ(idSeenByBody.get_future().get(), thread->getSmartThreadID());
    thread->join();
}

TEST_F(SmartThreadTest, FinishedThreadStaysParkedUntilJoined)
{
    std::promise<uint32_t> native;
    auto thread = manager->createThread([&] { native.set_value(SmartThreadManager::currentNativeThreadID()); });
    const uint32_t nativeThreadID = native.get_future().get();
    // The 50 ms gives the body time to return; the thread still being in /proc shows it waits for
    // join instead of exiting.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(threadIsAlive(nativeThreadID));
    thread->join();
    // join() returns once the thread has cleared its id, early in its exit; the kernel takes
    // its entry out of /proc a moment later.
    EXPECT_TRUE(testing::waitUntil([&] { return !threadIsAlive(nativeThreadID); }));
}

TEST_F(SmartThreadTest, JoinWaitsForTheBody)
{
    std::promise<void> release;
    std::atomic<bool> bodyFinished = false;
    auto thread = manager->createThread([&, gate = release.get_future().share()] {
        gate.wait();
        bodyFinished = true;
    });
    // join runs on another thread so the test can see it still blocked after 50 ms, while the body
    // waits on the gate.
    auto joined = std::async(std::launch::async, [&] { thread->join(); });
    EXPECT_EQ(joined.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    joined.get();
    EXPECT_TRUE(bodyFinished);
}

TEST_F(SmartThreadTest, ThreadCreatedByABodyGetsTheNextId)
{
    std::promise<std::shared_ptr<SmartThread>> inner;
    // createThread called from inside a body is numbered in the same sequence, so the inner thread
    // gets 2.
    auto outer = manager->createThread([&] { inner.set_value(manager->createThread([] {})); });
    auto innerThread = inner.get_future().get();
    EXPECT_EQ(outer->getSmartThreadID(), 1);
    EXPECT_EQ(innerThread->getSmartThreadID(), 2);
    innerThread->join();
    outer->join();
}

class RecordingObserver : public SmartThreadObserver {
public:
    void onThreadRegistered(const NativeThreadIDMap& map) override { lastRegistryCount = map.size(); }
    void detach(const SmartThreadKey&) override { detached = true; }
    size_t lastRegistryCount = 0;
    bool detached = false;
};

TEST_F(SmartThreadTest, ObserversHearOfRegistrationsUntilRemoved)
{
    RecordingObserver observer;
    // 7 is the key this observer is registered under; removeObserver uses the same key and calls
    // detach on it.
    manager->addObserver(7, &observer);
    auto thread = manager->createThread([] {});
    // After one created thread the registry map has two entries; after removal the count stays at
    // 2, showing no further notice arrived.
    EXPECT_EQ(observer.lastRegistryCount, 2u);
    manager->removeObserver(7);
    EXPECT_TRUE(observer.detached);
    auto another = manager->createThread([] {});
    EXPECT_EQ(observer.lastRegistryCount, 2u);
    thread->join();
    another->join();
}

TEST_F(SmartThreadTest, SecondJoinFailsItsAssertion)
{
    auto thread = manager->createThread([] {});
    thread->join();
    // The death test runs in a child process; joining a thread that is already joined fails the
    // !_bIsJoined assertion.
    EXPECT_DEATH(thread->join(), "!_bIsJoined");
}

}
}
