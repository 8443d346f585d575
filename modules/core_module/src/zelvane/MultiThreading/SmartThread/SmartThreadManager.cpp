/*
 * Starts threads and keeps two registries under registryLock: smart thread ID to std::thread, and
 * system thread ID to smart thread ID, handing the second to every observer after each
 * registration. createThread holds the registry and a start gate while the new thread reports its
 * system ID, so the body only runs once the thread is registered. Joining goes through a
 * rendezvous: the thread arrives after its body, the joiner arrives, then the joiner joins the
 * std::thread.
 */
#include "zelvane/MultiThreading/SmartThread/SmartThreadManager.h"

#include <atomic>
#include <chrono>
#include <vector>

#include <unistd.h>

#include "zelvane/Assert.h"

namespace zelvane {

// What a new thread shares with createThread while it starts: the gate it waits
// at until it is registered, and the place where it reports its system thread id.
struct SmartThreadManager::StartState {
    std::mutex gate;
    std::atomic<uint32_t> nativeThreadID = 0;
};

SmartThreadManager::~SmartThreadManager()
{
    removeAllObservers();
}

uint32_t SmartThreadManager::currentNativeThreadID()
{
    return static_cast<uint32_t>(gettid());
}

std::shared_ptr<SmartThread> SmartThreadManager::createThread(std::function<void()> body)
{
    std::unique_lock registry(registryLock);
    auto start = std::make_shared<StartState>();
    // The gate stays locked until createThread returns, after both maps are filled and observers
    // told, since the local locks unlock in reverse order.
    std::unique_lock gate(start->gate);
    auto rendezvous = std::make_shared<ThreadRendezvous>();
    auto thread = std::make_shared<std::thread>(&SmartThreadManager::smartThreadEntry, start, rendezvous, std::move(body));

    uint32_t nativeThreadID = 0;
    // Zero means the new thread has not yet written its ID, so this polls in 100 ns sleeps until
    // it does.
    while ((nativeThreadID = start->nativeThreadID.load()) == 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(100));
    }
    const int32_t smartThreadID = nextSmartThreadID++;
    auto smartThread = std::make_shared<SmartThread>(
        SmartThreadKey{}, SmartThread::Record{smartThreadID, [this, rendezvous, smartThreadID] {
                                                  joinThread(rendezvous, smartThreadID);
                                              }});

    ZELVANE_ASSERT(_nativeThreadIDToSmartThreadIDMap.find(nativeThreadID) == _nativeThreadIDToSmartThreadIDMap.end());
    ZELVANE_ASSERT(_smartThreadIDToThreadMap.find(smartThreadID) == _smartThreadIDToThreadMap.end());
    _smartThreadIDToThreadMap[smartThreadID] = std::move(thread);
    _nativeThreadIDToSmartThreadIDMap[nativeThreadID] = smartThreadID;
    // Observers get the whole native-to-smart map while registryLock is still held.
    notifyObservers();
    return smartThread;
}

void SmartThreadManager::smartThreadEntry(std::shared_ptr<StartState> start,
                                          std::shared_ptr<ThreadRendezvous> rendezvous, std::function<void()> body)
{
    start->nativeThreadID = currentNativeThreadID();
    // The body must not run before createThread has registered this thread.
    { std::lock_guard gate(start->gate); }
    body();
    rendezvous->arrive();
}

void SmartThreadManager::joinThread(const std::shared_ptr<ThreadRendezvous>& rendezvous, int32_t smartThreadID)
{
    // Arrives at the same rendezvous the thread reaches after its body.
    rendezvous->arrive();
    std::shared_ptr<std::thread> thread;
    {
        std::shared_lock registry(registryLock);
        // The shared_ptr is copied under the shared lock so that the blocking join runs without
        // holding registryLock.
        thread = _smartThreadIDToThreadMap.at(smartThreadID);
    }
    thread->join();
}

void SmartThreadManager::registerCurrentThread(const EngineKey&)
{
    std::unique_lock registry(registryLock);
    // Gives a thread not started here, such as the caller's, a smart ID in the native map only, so
    // isThreadRegistered stays false for it.
    _nativeThreadIDToSmartThreadIDMap[currentNativeThreadID()] = nextSmartThreadID++;
    notifyObservers();
}

void SmartThreadManager::notifyObservers()
{
    std::lock_guard lock(observerMutex);
    for (const auto& [id, observer] : observers) {
        observer->onThreadRegistered(_nativeThreadIDToSmartThreadIDMap);
    }
}

void SmartThreadManager::addObserver(int32_t id, SmartThreadObserver* observer)
{
    std::lock_guard lock(observerMutex);
    observers[id] = observer;
}

void SmartThreadManager::removeObserver(int32_t id)
{
    std::lock_guard lock(observerMutex);
    auto found = observers.find(id);
    if (found == observers.end()) {
        return;
    }
    found->second->detach(SmartThreadKey{});
    observers.erase(found);
}

void SmartThreadManager::onShutdown(const EngineKey&)
{
    removeAllObservers();
}

void SmartThreadManager::removeAllObservers()
{
    std::lock_guard lock(observerMutex);
    std::vector<int32_t> ids;
    for (const auto& [id, observer] : observers) {
        ids.push_back(id);
    }
    for (int32_t id : ids) {
        removeObserver(id);
    }
}

std::optional<int32_t> SmartThreadManager::findSmartThreadID(uint32_t nativeThreadID) const
{
    std::shared_lock registry(registryLock);
    auto found = _nativeThreadIDToSmartThreadIDMap.find(nativeThreadID);
    // A thread registered by neither path gives no ID.
    if (found == _nativeThreadIDToSmartThreadIDMap.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool SmartThreadManager::isThreadRegistered(int32_t smartThreadID) const
{
    std::shared_lock registry(registryLock);
    return _smartThreadIDToThreadMap.contains(smartThreadID);
}

}
