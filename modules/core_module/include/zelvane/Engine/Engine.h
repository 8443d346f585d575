#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <tsl/ordered_map.h>

#include "zelvane/Assert.h"
#include "zelvane/Engine/EngineHandle.h"
#include "zelvane/Engine/EngineKey.h"
#include "zelvane/Engine/Manager.h"
#include "zelvane/Engine/Module.h"

namespace zelvane {

// Manager orders computed by computeManagerOrder.
enum ManagerOrderMode : int {
    StartOrder = 0,    // a manager after every manager it depends on
    ShutdownOrder = 1, // a manager before every manager it depends on
};

// Owns modules and named managers and drives their lifecycle: construct,
// start (dependencies first), tick, stop, pre-shutdown, shutdown (dependents first).
class Engine {
public:
    explicit Engine(std::string_view engineName);
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void startEngine();
    void stopEngine();
    bool tick(float deltaSeconds);
    bool isRunning() const;
    std::vector<std::string_view> computeManagerOrder(int mode) const;

    // The owner's loop waits here between ticks: until `timeout` has passed, or at once when
    // the next tick has work (a stop request, or a manager that became ready for shutdown).
    void waitForTick(std::chrono::duration<double> timeout);
    // Lets a waiting loop tick now; called by stopEngine and by managers that become ready.
    void wakeTickLoop();

    template <class T>
    std::shared_ptr<T> makeEngineObject();
    template <class T>
    std::unique_ptr<T> makeUniqueEngineObject();

    template <class T>
    void addModule();
    void registerModule(std::shared_ptr<Module> module);
    template <class T>
    std::shared_ptr<T> addManager();
    void registerManager(std::string_view name, std::shared_ptr<Manager> manager);

    Manager* getManager(std::string_view name) const;
    template <class T>
    T* getManager() const
    {
        return static_cast<T*>(getManager(T::getManagerName()));
    }

    EngineHandle getHandle() { return EngineHandle(true, this); }
    std::string_view getName() const { return engineName; }

private:
    void shutDownEngine();

    // Insertion-ordered, so the engine's walks over its managers are the same on every run.
    tsl::ordered_map<std::string_view, std::shared_ptr<Manager>> managers;
    tsl::ordered_map<std::string_view, std::shared_ptr<Module>> modules;
    mutable std::recursive_mutex mutex;
    bool stopRequested = false;
    bool _bIsRunning = false;
    bool preShutdownSent = false;
    std::string_view engineName;
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool wakePending = false;
};

template <class T>
std::shared_ptr<T> Engine::makeEngineObject()
{
    EngineKey key;
    auto object = std::make_shared<T>(key);
    object->setEngine(key, this);
    object->onCreate(key);
    return object;
}

template <class T>
std::unique_ptr<T> Engine::makeUniqueEngineObject()
{
    EngineKey key;
    auto object = std::make_unique<T>(key);
    object->setEngine(key, this);
    object->onCreate(key);
    return object;
}

template <class T>
void Engine::addModule()
{
    ZELVANE_ASSERT(!_bIsRunning);
    EngineKey key;
    auto module = std::make_shared<T>(key);
    module->setEngine(key, this);
    registerModule(std::move(module));
}

template <class T>
std::shared_ptr<T> Engine::addManager()
{
    ZELVANE_ASSERT(!_bIsRunning);
    EngineKey key;
    auto manager = std::make_shared<T>(key);
    manager->setEngine(key, this);
    registerManager(T::getManagerName(), manager);
    manager->onCreate(key);
    return manager;
}

}
