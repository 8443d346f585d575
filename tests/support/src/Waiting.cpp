/*
 * Polls a condition until it holds or a timeout passes, and builds on that to wait for a file to
 * hold a number of whole lines.
 */
#include "zelvane/testing/Waiting.h"

#include <thread>

#include "zelvane/testing/Files.h"

namespace zelvane::testing {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition is tested before the deadline is checked, so a timeout of zero still tests
        // it once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
    return true;
}

std::vector<std::string> waitForLines(const std::filesystem::path& file, size_t count,
                                      std::chrono::milliseconds timeout)
{
    std::vector<std::string> lines;
    waitUntil(
        [&] {
            std::error_code error;
            if (!std::filesystem::exists(file, error)) {
                return false;
            }
            lines = wholeLines(readFile(file));
            return lines.size() >= count;
        },
        timeout);
    // On timeout, the lines last read are returned, possibly fewer than `count`, so callers must
    // check the size.
    return lines;
}

}
