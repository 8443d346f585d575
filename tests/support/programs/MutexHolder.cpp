// zelvane_mutex_holder <name> <milliseconds>: holds the named mutex <name> for
// the given time (or until killed) so that tests meet a mutex that another
// process holds. Prints "held" once it holds it, or the error and exits 1.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "zelvane/Utility/NamedMutex.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: zelvane_mutex_holder <name> <milliseconds>\n";
        return 2;
    }
    auto mutex = zelvane::createNamedMutex(argv[1]);
    if (!mutex.error.empty()) {
        std::cout << mutex.error << std::endl;
        return 1;
    }
    std::cout << "held" << std::endl;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(argv[2])));
    zelvane::releaseNamedMutex(mutex.value.get());
    return 0;
}
