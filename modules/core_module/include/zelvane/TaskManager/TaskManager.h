#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zelvane/Engine/Manager.h"

namespace zelvane {

class SmartThread;
class TaskWorker;

// Owns a fixed set of task workers, each on a smart thread of its own.
// It must be set up with its number of workers before the engine starts.
class TaskManager : public Manager {
public:
    using Manager::Manager;

    static std::string_view getManagerName() { return "TaskManager"; }

    void setupWorkers(int32_t workerCount);

    bool requiresSetup() const override { return true; }
    std::set<std::string_view> getDependencies() const override { return {"SmartThreadManager"}; }
    // Stops, wakes and waits for every worker, then joins their threads.
    void onShutdown(const EngineKey& key) override;

private:
    std::vector<std::shared_ptr<SmartThread>> threads;
    std::vector<std::shared_ptr<TaskWorker>> _workers;
};

}
