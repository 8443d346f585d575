#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "zelvane/Engine/Manager.h"
#include "zelvane/MultiThreading/SmartThread/SmartThread.h"

namespace zelvane {

using NativeThreadIDMap = std::unordered_map<uint32_t, int32_t>;

// Told about every thread registration until it is detached.
class SmartThreadObserver {
public:
    virtual ~SmartThreadObserver() = default;
    virtual void onThreadRegistered(const NativeThreadIDMap& nativeThreadIDToSmartThreadID) = 0;
    virtual void detach(const SmartThreadKey& key) = 0;
};

// Starts and registers the engine's threads, each with a small smart thread id
// of its own (0, 1, 2, ... in registration order).
class SmartThreadManager : public Manager {
public:
    using Manager::Manager;
    ~SmartThreadManager() override;

    static std::string_view getManagerName() { return "SmartThreadManager"; }

    // Starts a thread that runs `body` once it has been registered.
    std::shared_ptr<SmartThread> createThread(std::function<void()> body);
    void registerCurrentThread(const EngineKey& key);

    void addObserver(int32_t id, SmartThreadObserver* observer);
    void removeObserver(int32_t id);
    void onShutdown(const EngineKey& key) override;

    std::optional<int32_t> findSmartThreadID(uint32_t nativeThreadID) const;
    bool isThreadRegistered(int32_t smartThreadID) const;

    // The operating system's id of the calling thread.
    static uint32_t currentNativeThreadID();

private:
    struct StartState;
    static void smartThreadEntry(std::shared_ptr<StartState> start, std::shared_ptr<ThreadRendezvous> rendezvous,
                                 std::function<void()> body);
    void joinThread(const std::shared_ptr<ThreadRendezvous>& rendezvous, int32_t smartThreadID);
    void notifyObservers();
    void removeAllObservers();

    mutable std::shared_mutex registryLock;
    int32_t nextSmartThreadID = 0;
    std::unordered_map<int32_t, std::shared_ptr<std::thread>> _smartThreadIDToThreadMap;
    NativeThreadIDMap _nativeThreadIDToSmartThreadIDMap;
    std::recursive_mutex observerMutex;
    std::unordered_map<int32_t, SmartThreadObserver*> observers;
};

}
