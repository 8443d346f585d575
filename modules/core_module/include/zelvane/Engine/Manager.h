#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "zelvane/Engine/EngineObject.h"

namespace zelvane {

// The per-manager lifecycle flags. Both only ever go from false to true.
class ManagerState : public EngineObject {
public:
    using EngineObject::EngineObject;

    bool preShutdownComplete = false;
    bool setupComplete = false;
    std::mutex preShutdownMutex;
};

// A named service of the engine. Each concrete manager has a static
// getManagerName() under which the engine registers and finds it.
class Manager : public EngineObject {
public:
    using EngineObject::EngineObject;

    void onCreate(const EngineKey& key) override;
    virtual void onStart(const EngineKey&) {}
    virtual void onPreShutdown(const EngineKey&);
    virtual void onShutdown(const EngineKey&) {}
    virtual bool requiresSetup() const { return false; }
    virtual std::set<std::string_view> getDependencies() const { return {}; }

    bool isPreShutdownComplete() const;
    bool isSetupComplete() const;
    void setSetupComplete();

protected:
    // Managers that need time to get ready for shutdown override onPreShutdown
    // and call this once they are ready.
    void setPreShutdownComplete();

private:
    std::unique_ptr<ManagerState> managerState;
};

}
