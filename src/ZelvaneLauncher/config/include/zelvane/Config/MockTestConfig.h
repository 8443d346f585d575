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

// Compact JSON object with the field names as keys, in byte order.
void to_json(nlohmann::json& json, const MockTestConfig& config);

}
