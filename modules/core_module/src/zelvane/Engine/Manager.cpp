/*
 * Each manager's setup and pre-shutdown flags are kept in a ManagerState made in onCreate, and
 * every other method here dereferences it, so onCreate must run first. Finishing pre-shutdown
 * wakes the engine's tick loop so it checks the managers again.
 */
#include "zelvane/Engine/Manager.h"

#include "zelvane/Engine/Engine.h"

namespace zelvane {

void Manager::onCreate(const EngineKey&)
{
    managerState = getEngine()->makeUniqueEngineObject<ManagerState>();
}

void Manager::onPreShutdown(const EngineKey&)
{
    setPreShutdownComplete();
}

bool Manager::isPreShutdownComplete() const
{
    std::lock_guard lock(managerState->preShutdownMutex);
    return managerState->preShutdownComplete;
}

void Manager::setPreShutdownComplete()
{
    {
        std::lock_guard lock(managerState->preShutdownMutex);
        managerState->preShutdownComplete = true;
    }
    getEngine()->wakeTickLoop();
}

bool Manager::isSetupComplete() const
{
    return managerState->setupComplete;
}

void Manager::setSetupComplete()
{
    managerState->setupComplete = true;
}

}
