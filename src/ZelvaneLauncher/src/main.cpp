#include "sciter/SciterApplication.h"
#include "zelvane/Launcher/UiMain.h"
#include "zelvane/Launcher/UnfinishedUpdate.h"
#include "zelvane/Utility/EndingSignals.h"

int main(int argc, char** argv)
{
    // From here to the process's end no ending signal ends the launcher by its default action:
    // each step of the run, the message loop and a box that is open take it as the request to end.
    zelvane::catchEndingSignals();
    // Before the engine library is loaded: one of another release must not keep an unfinished
    // self-update from its end.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto exitCode = zelvane::handOverUnfinishedUpdate(arguments)) {
        return *exitCode;
    }
    return zelvane::sciter::runApplication(argc, argv, zelvane::uimain);
}
