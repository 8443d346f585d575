// Creates the torrent of a folder and prints its text; argv[1] is the log file, argv[2] the folder.
#include <iostream>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/TorrentManager/P2PModule.h"
#include "zelvane/TorrentManager/TorrentManager.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    zelvane::Engine engine("ZelvaneLauncher");
    engine.addModule<zelvane::P2PModule>();
    zelvane::LoggerOptions options;
    options.fileSinkEnabled = true;
    options.consoleSinkEnabled = false;
    options.logFilePath = argv[1];
    engine.getManager<zelvane::Logger>()->setup(options);
    zelvane::TorrentCreationParams params;
    params.sourceDirectory = argv[2];
    std::cout << engine.getManager<zelvane::TorrentManager>()->createTorrent(params) << std::endl;
    return 0;
}
