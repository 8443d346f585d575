#pragma once

// The project's one assertion. It stays active in every build type: a broken
// invariant prints the condition text and where it failed, then aborts.
#define ZELVANE_ASSERT(condition)                                               \
    do {                                                                        \
        if (!(condition)) {                                                     \
            ::zelvane::assertionFailed(#condition, __FILE__, __LINE__, __func__); \
        }                                                                       \
    } while (false)

namespace zelvane {

[[noreturn]] void assertionFailed(const char* condition, const char* file, int line, const char* function);

}
