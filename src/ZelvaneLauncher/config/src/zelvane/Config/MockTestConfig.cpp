/*
 * Reads the mock-login switches and error texts from the "ZelvaneLauncherMockTestConfig" table.
 * Every read passes false, so a missing or mistyped key throws at once, and fields read before it
 * keep their new values.
 */
#include "zelvane/Config/MockTestConfig.h"

#include "SettingsFile.h"
#include "zelvane/Config/TomlValue.h"

namespace zelvane {

void MockTestConfig::loadFromFile(const std::filesystem::path& path)
{
    // A missing file, invalid UTF-8 or a missing table throws here, before any field changes.
    const TomlValue root = settings_file::parse(path);
    const TomlValue& table = settings_file::table(root, "ZelvaneLauncherMockTestConfig");
    getTomlValue<bool>(table, "b_enable_login_manual_success", bEnableLoginManualSuccess, false);
    getTomlValue<bool>(table, "b_enable_login_manual_failure", bEnableLoginManualFailure, false);
    getTomlValue<std::string>(table, "login_manual_failure_err_text", loginManualFailureErrText, false);
    getTomlValue<bool>(table, "b_enable_login_automatic_success", bEnableLoginAutomaticSuccess, false);
    getTomlValue<bool>(table, "b_enable_login_automatic_failure", bEnableLoginAutomaticFailure, false);
    getTomlValue<std::string>(table, "login_automatic_failure_err_text", loginAutomaticFailureErrText, false);
}

}
