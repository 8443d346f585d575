/*
 * Adds the logger, smart thread, virtual file system and task managers to the engine. The Engine
 * constructor looks up the SmartThreadManager added here right after adding this module.
 */
#include "zelvane/Engine/CoreModule.h"

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/MultiThreading/SmartThread/SmartThreadManager.h"
#include "zelvane/TaskManager/TaskManager.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

namespace zelvane {

void CoreModule::registerManagers(const EngineKey&)
{
    Engine* engine = getEngine();
    engine->addManager<Logger>();
    engine->addManager<SmartThreadManager>();
    engine->addManager<VirtualFileSystemManager>();
    engine->addManager<TaskManager>();
}

}
