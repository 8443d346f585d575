#include "sciter/SciterApplication.h"
#include "zelvane/Launcher/UiMain.h"

int main(int argc, char** argv)
{
    return zelvane::sciter::runApplication(argc, argv, zelvane::uimain);
}
