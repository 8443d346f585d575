#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zelvane::testing {

// Checks `condition` every `interval` until it holds or `timeout` has passed;
// returns whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::chrono::milliseconds interval = std::chrono::milliseconds(5));

// Waits until `file` exists and has at least `count` whole lines; returns them (fewer than
// `count`, possibly none, when the time ran out).
std::vector<std::string> waitForLines(const std::filesystem::path& file, size_t count,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

}
