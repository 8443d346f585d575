/*
 * Forwards engine log calls to the process-wide LogSystem, tagging each with an engine ID, and
 * takes one LogSystem user at the engine's start and gives it back at shutdown.
 */
#include "zelvane/Logging/Logger.h"

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/LogSystem.h"

namespace zelvane {

void Logger::setup(const LoggerOptions& options)
{
    LogSystem::instance().setup(options);
}

void Logger::log(const SourceLocation& location, LogLevel level, bool rateLimited, std::string_view category,
                 std::string_view message)
{
    LogSystem::instance().log(engineID(), location, level, rateLimited, category, message);
}

void Logger::log(LogLevel level, bool rateLimited, std::string_view category, std::string_view message)
{
    LogSystem::instance().log(engineID(), level, rateLimited, category, message);
}

void Logger::onStart(const EngineKey&)
{
    engineStarted = true;
    LogSystem::instance().addUser();
}

void Logger::onShutdown(const EngineKey&)
{
    LogSystem::instance().release();
}

std::string_view Logger::engineID() const
{
    // Before onStart the engine is not asked for its name, and a fixed ID is used instead.
    return engineStarted ? getEngine()->getName() : std::string_view("Zelvane_Engine");
}

}
