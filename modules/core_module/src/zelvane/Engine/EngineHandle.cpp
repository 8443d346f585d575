/*
 * Finds a manager by name through the engine, after asserting that the handle has been set up.
 */
#include "zelvane/Engine/EngineHandle.h"

#include "zelvane/Assert.h"
#include "zelvane/Engine/Engine.h"

namespace zelvane {

Manager* EngineHandle::lookUpManager(std::string_view name) const
{
    ZELVANE_ASSERT(_bIsSetup);
    return engine->getManager(name);
}

}
