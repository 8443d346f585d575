// Rewrites argv[1] atomically without end, with two contents in turn: 1 MiB of 'a'
// and 1 MiB + 1 of 'b'. Prints "written" once the first content is in place, so a
// test can kill it at any moment after and find one of the two whole.
#include <cstdio>
#include <string>

#include "zelvane/FileSystem/AtomicFile.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string contents[] = {std::string(1 << 20, 'a'), std::string((1 << 20) + 1, 'b')};
    for (unsigned round = 0;; ++round) {
        if (zelvane::writeFileAtomically(argv[1], contents[round % 2])) {
            return 1;
        }
        if (round == 0) {
            std::puts("written");
            std::fflush(stdout);
        }
    }
}
