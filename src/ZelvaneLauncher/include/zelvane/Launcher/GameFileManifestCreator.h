#pragma once

#include <filesystem>
#include <string>

#include "zelvane/Engine/EngineHandle.h"

namespace zelvane {

// The "generate-game-file-manifest" tool: turns the game folder into a private
// hybrid torrent with `downloadUrl` as its only web seed, and writes
// "ky_file_manifest.json" and "ky_file_manifest_meta_info.json" into
// `outputJsonFolder` and the .torrent to `outputTorrentPath`. The three paths
// are replaced by their absolute forms. A missing input folder ends the process
// after its error line (in the log and on standard error); an entry that
// cannot be published throws ReleaseFolderError (see `scanReleaseFolder`), and
// an output that cannot be written throws the file system's error.
void createGameFileManifest(EngineHandle handle, std::filesystem::path& inputFolder,
                            std::filesystem::path& outputJsonFolder, std::filesystem::path& outputTorrentPath,
                            const std::string& downloadUrl);

}
