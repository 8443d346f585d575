/*
 * Checks that MockTestConfig reads its six keys from one TOML section, serializes them to JSON
 * under camelCase names, and throws on a missing key, a wrongly typed value or an absent file.
 */
#include <gtest/gtest.h>

#include "zelvane/Config/MockTestConfig.h"
#include "zelvane/Config/TomlValue.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

// Uses CRLF line endings and sets each of the six keys, with the two kinds of flag given opposite
// values, so that a swapped field would show in the JSON.
const std::string fullFile = "[ZelvaneLauncherMockTestConfig]\r\n"
                             "b_enable_login_manual_success = true\r\n"
                             "b_enable_login_manual_failure = false\r\n"
                             "login_manual_failure_err_text = \"manual\"\r\n"
                             "b_enable_login_automatic_success = false\r\n"
                             "b_enable_login_automatic_failure = true\r\n"
                             "login_automatic_failure_err_text = \"automatic\"\r\n";

TEST(MockTestConfigTest, LoadsTheSixKeysAndGivesFieldNamesInByteOrder)
{
    testing::TemporaryFolder folder;
    testing::writeFile(folder / "mock_test_config.toml", fullFile);
    MockTestConfig config;
    config.loadFromFile(folder / "mock_test_config.toml");

    // nlohmann::json keeps object keys in sorted byte order, so every "b..." name comes before
    // every "login..." name, and "Automatic" sorts before "Manual" within each group.
    EXPECT_EQ(nlohmann::json(config).dump(),
              "{\"bEnableLoginAutomaticFailure\":true,\"bEnableLoginAutomaticSuccess\":false,"
              "\"bEnableLoginManualFailure\":false,\"bEnableLoginManualSuccess\":true,"
              "\"loginAutomaticFailureErrText\":\"automatic\",\"loginManualFailureErrText\":\"manual\"}");
}

TEST(MockTestConfigTest, EveryKeyIsRequired)
{
    testing::TemporaryFolder folder;
    const auto file = folder / "mock_test_config.toml";
    MockTestConfig config;

    // With only the first key present, the load throws std::out_of_range at a later key, and the
    // next line checks that the field already read still holds true after the throw.
    testing::writeFile(file, "[ZelvaneLauncherMockTestConfig]\nb_enable_login_manual_success = true\n");
    EXPECT_THROW(config.loadFromFile(file), std::out_of_range);
    EXPECT_TRUE(config.bEnableLoginManualSuccess);

    // An integer given for a boolean key is not converted; it raises toml::type_error.
    testing::writeFile(file, "[ZelvaneLauncherMockTestConfig]\nb_enable_login_manual_success = 1\n");
    EXPECT_THROW(config.loadFromFile(file), toml::type_error);

    EXPECT_THROW(config.loadFromFile(folder / "absent.toml"), std::runtime_error);
}

}
}
