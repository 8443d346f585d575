#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Engine/EngineHandle.h"
#include "zelvane/MultiThreading/SmartThread/SmartThread.h"

namespace zelvane {

// Owns the launcher's engine and runs it on an engine thread of its own,
// ticking it at most once per 0.05 s until the tick that shuts it down.
class EngineHost {
public:
    EngineHost();
    // Stops the engine first when it is still active.
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    EngineHandle handle();
    // Adds the peer-to-peer module, sets up one task worker and the log at
    // `logPath`, and starts the engine thread.
    void launch(std::filesystem::path logPath);
    // True from `launch` until the tick that shuts the engine down.
    bool isActive() const;
    // Requests the stop and waits until the engine has shut down and its thread has ended.
    void stop();

private:
    void runEngineLoop();

    // Declared before the thread handle, so the handle is released first and the engine last.
    std::unique_ptr<Engine> engine;
    std::shared_ptr<SmartThread> engineThread;
    std::atomic<bool> startPending = false;
};

}
