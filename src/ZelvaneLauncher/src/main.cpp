#include "zelvane/Launcher/UiMain.h"

int main(int argc, char** argv)
{
    zelvane::keepProcessArguments(argc, argv);
    return zelvane::uimain([] { return 0; });
}
