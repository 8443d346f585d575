/*
 * Flushes the log system, the C++ streams and every C stream, then ends the process with status 1
 * through _Exit, which skips atexit handlers.
 */
#include "zelvane/Logging/FlushLogAndExit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "zelvane/Logging/LogSystem.h"

namespace zelvane {

void flushLogAndExit()
{
    LogSystem::instance().flush();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(1);
}

void flushLogAndExit(std::string_view message)
{
    std::cerr << "Error: " << message << std::endl;
    flushLogAndExit();
}

}
