#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace zelvane {

// Switches of the login page's test mode, read from "mock_test_config.toml"; never written.
struct MockTestConfig {
    bool bEnableLoginManualSuccess = false;
    bool bEnableLoginManualFailure = false;
    std::string loginManualFailureErrText = "internalErrMissingJSONResponse";
    bool bEnableLoginAutomaticSuccess = false;
    bool bEnableLoginAutomaticFailure = false;
    std::string loginAutomaticFailureErrText = "internalErrMissingJSONResponse";

    // Fills the record from the table "ZelvaneLauncherMockTestConfig"; every key is required.
    void loadFromFile(const std::filesystem::path& path);
};

// JSON form: the field names (not the TOML keys) as keys, in byte order.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MockTestConfig, bEnableLoginManualSuccess, bEnableLoginManualFailure,
                                   loginManualFailureErrText, bEnableLoginAutomaticSuccess,
                                   bEnableLoginAutomaticFailure, loginAutomaticFailureErrText)

}
