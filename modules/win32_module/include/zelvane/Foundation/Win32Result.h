#pragma once

#include <string>

namespace zelvane {

// The outcome of a platform call: `error` is empty on success and holds the
// failure text (UTF-8) otherwise, in which case `value` is empty or default.
template <typename T>
struct Win32Result {
    std::string error;
    T value{};
};

}
