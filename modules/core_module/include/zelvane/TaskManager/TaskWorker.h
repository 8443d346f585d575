#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/asio/io_context.hpp>

#include "zelvane/Engine/EngineObject.h"

namespace zelvane {

class TaskWorker_impl;

// A worker that sleeps until woken, then makes one pass over the tasks pending
// on its I/O context and reports the pass as done.
class TaskWorker : public EngineObject {
public:
    using EngineObject::EngineObject;
    ~TaskWorker() override;

    void onCreate(const EngineKey& key) override;

    void run();
    void stop();
    void wake();
    void waitUntilDone();

private:
    std::unique_ptr<TaskWorker_impl> impl;
};

class TaskWorker_impl : public EngineObject {
public:
    using EngineObject::EngineObject;

    void run();
    void stop();
    void wake();
    void waitUntilDone();

private:
    bool waitForStart();

    boost::asio::io_context ioContext;
    int32_t pendingTaskCount = 0;
    std::mutex startMutex;
    bool startRequested = false;
    std::condition_variable startCondition;
    std::mutex doneMutex;
    bool done = false;
    std::condition_variable doneCondition;
    std::atomic<bool> running = true;
};

}
