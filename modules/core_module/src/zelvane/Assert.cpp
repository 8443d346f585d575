/*
 * Prints the failed condition with its file, line and function to stderr, flushes it, then aborts.
 */
#include "zelvane/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace zelvane {

void assertionFailed(const char* condition, const char* file, int line, const char* function)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d, function %s\n", condition, file, line, function);
    std::fflush(stderr);
    std::abort();
}

}
