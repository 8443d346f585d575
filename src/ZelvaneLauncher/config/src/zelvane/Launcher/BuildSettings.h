#pragma once

#include <string_view>

// Stand-in for the generated build settings until they are part of the build.
namespace zelvane::settings {

inline constexpr std::string_view launcherVersion = "22.2.3";
inline constexpr std::string_view legalNotice = "Copyright (c) Zelvane Corporation. All rights reserved.";

}
