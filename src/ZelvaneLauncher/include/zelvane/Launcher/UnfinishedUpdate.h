#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelvane {

// A self-update cut short (the self-updater killed, the power cut) leaves its
// journal in the installation folder and maybe files of two releases there.
// The launcher's first step, before it loads its engine library (which may be
// of the other release), hands such an update over to the self-updater in the
// installation folder: it finishes the update and starts the launcher again.
//
// `arguments` are the process's arguments without the program path. Returns
// nothing when no update is unfinished, and the start goes on. Otherwise the
// exit code: 0 once the self-updater is started; 1 when the launcher's single
// instance rule refuses the start, when the self-updater cannot be started
// (each with its box), and when the arguments ask for more than the window (a
// release tool, help): those never run on such an installation, and say so on
// standard error.
std::optional<int> handOverUnfinishedUpdate(const std::vector<std::string>& arguments);

}
