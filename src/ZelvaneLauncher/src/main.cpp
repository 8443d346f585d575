#include "sciter/SciterApplication.h"
#include "zelvane/Launcher/UiMain.h"
#include "zelvane/Utility/EndingSignals.h"

int main(int argc, char** argv)
{
    // From here to the process's end no ending signal ends the launcher by its default action:
    // each step of the run, the message loop and a box that is open take it as the request to end.
    zelvane::catchEndingSignals();
    return zelvane::sciter::runApplication(argc, argv, zelvane::uimain);
}
