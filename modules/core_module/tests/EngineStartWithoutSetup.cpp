// Starts an engine whose task manager was never set up; the engine must log
// the reason and end the process. argv[1] is the log file.
#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    zelvane::Engine engine("ZelvaneLauncher");
    zelvane::LoggerOptions options;
    options.fileSinkEnabled = true;
    options.consoleSinkEnabled = false;
    options.logFilePath = argv[1];
    engine.getManager<zelvane::Logger>()->setup(options);
    engine.startEngine();
    return 0;
}
