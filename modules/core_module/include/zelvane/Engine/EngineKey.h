#pragma once

namespace zelvane {

class Engine;

// Pass-key of the lifecycle operations: only the engine can make one, so only
// the engine can create engine objects and drive their start and shutdown.
class EngineKey {
public:
    EngineKey(const EngineKey&) = delete;
    EngineKey& operator=(const EngineKey&) = delete;

private:
    friend class Engine;
    EngineKey() = default;
};

}
