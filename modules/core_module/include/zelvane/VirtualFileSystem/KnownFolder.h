#pragma once

#include <cstdint>

namespace zelvane {

// The per-user and system folders that the virtual file system can name.
// On this platform they are the XDG base and user folders:
//   LocalDocuments    XDG documents folder ($HOME/Documents)
//   LocalAppData      $XDG_DATA_HOME ($HOME/.local/share)
//   LocalAppDataLow   $XDG_STATE_HOME ($HOME/.local/state)
//   RoamingAppData    $XDG_CONFIG_HOME ($HOME/.config)
//   UserProgramFiles  $HOME/.local/bin
//   ProgramFiles*     /opt
//   LocalPictures     XDG pictures folder ($HOME/Pictures)
//   Videos            XDG videos folder ($HOME/Videos)
//   SavedGames        $XDG_DATA_HOME/games
enum class KnownFolder : uint32_t {
    LocalDocuments = 0,
    LocalAppData = 1,
    LocalAppDataLow = 2,
    RoamingAppData = 3,
    UserProgramFiles = 4,
    ProgramFilesX86 = 5,
    ProgramFilesX64 = 6,
    ProgramFiles = 7,
    LocalPictures = 8,
    Videos = 9,
    SavedGames = 10,
};

}
