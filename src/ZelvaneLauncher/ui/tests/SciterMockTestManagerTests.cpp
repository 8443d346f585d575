/*
 * Tests the mock-test configuration object through the same by-name calls page script uses. A
 * fresh object reports fixed defaults and forbids mock tests. A reload reads mock_test_config.toml
 * from the folder mapped to "/LauncherConfigDir". Each reload starts from the defaults, so a
 * missing file yields an error value and leaves the defaults in place. The fixture holds one
 * reference to the object for the whole test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sciter/SciterAsset.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/UI/SciterMockTestManager.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/TemporaryFolder.h"
#include "ScriptValues.h"

namespace zelvane {
namespace {

using testing::typeOf;

// The defaults as returned: keys sorted, every flag false, and both error texts set to the same
// value.
const std::string defaultsJson =
    R"({"bEnableLoginAutomaticFailure":false,"bEnableLoginAutomaticSuccess":false,)"
    R"("bEnableLoginManualFailure":false,"bEnableLoginManualSuccess":false,)"
    R"("loginAutomaticFailureErrText":"internalErrMissingJSONResponse",)"
    R"("loginManualFailureErrText":"internalErrMissingJSONResponse"})";

// The object is reached through its passport, as page script reaches it.
class SciterMockTestManagerTest : public ::testing::Test {
protected:
    SciterMockTestManagerTest()
    {
        engine.getManager<VirtualFileSystemManager>()->mapPath("/LauncherConfigDir", folder.path());
        // The object is created without references. This reference is balanced by the release in
        // the destructor.
        manager->addRef();
    }
    ~SciterMockTestManagerTest() override { manager->release(); }

    sciter::Value call(std::string_view method)
    {
        sciter::Value result;
        EXPECT_TRUE(sciter::SciterCallAssetMethod(manager, method, {}, &result));
        return result;
    }

    std::string configJson() { return testing::utf8TextOf(call("getMockTestConfigJSON")); }

    // Declaration order builds the folder, then the engine, then the object that takes the
    // engine's handle.
    testing::TemporaryFolder folder;
    Engine engine{"ZelvaneLauncher"};
    SciterMockTestManager* manager = new SciterMockTestManager(engine.getHandle());
};

TEST_F(SciterMockTestManagerTest, FreshObjectHoldsTheDefaultsAndForbidsMockTests)
{
    EXPECT_EQ(configJson(), defaultsJson);
    const sciter::Value allowed = call("isMockTestsAllowed");
    // The flag starts at 1, so reading 0 proves the call wrote it.
    std::int32_t flag = 1;
    ASSERT_EQ(sciter::ValueIntData(&allowed, &flag), sciter::ValueResult::Ok);
    EXPECT_EQ(flag, 0);
}

TEST_F(SciterMockTestManagerTest, ReloadReadsTheFileAndStartsFromTheDefaultsEachTime)
{
    testing::writeFile(folder / "mock_test_config.toml",
                       "[ZelvaneLauncherMockTestConfig]\n"
                       "b_enable_login_manual_success = true\n"
                       "b_enable_login_manual_failure = false\n"
                       "login_manual_failure_err_text = \"manual\"\n"
                       "b_enable_login_automatic_success = false\n"
                       "b_enable_login_automatic_failure = true\n"
                       "login_automatic_failure_err_text = \"automatic\"\n");
    // The TOML section's snake_case keys come back as camelCase JSON keys. A successful reload
    // returns undefined.
    EXPECT_EQ(typeOf(call("reloadMockTests")), sciter::ValueType::Undefined);
    EXPECT_EQ(configJson(), R"({"bEnableLoginAutomaticFailure":true,"bEnableLoginAutomaticSuccess":false,)"
                            R"("bEnableLoginManualFailure":false,"bEnableLoginManualSuccess":true,)"
                            R"("loginAutomaticFailureErrText":"automatic","loginManualFailureErrText":"manual"})");

    std::filesystem::remove(folder / "mock_test_config.toml");
    // With the file gone the reload fails, and the earlier loaded values are dropped for the
    // defaults.
    EXPECT_EQ(typeOf(call("reloadMockTests")), sciter::ValueType::ErrorString);
    EXPECT_EQ(configJson(), defaultsJson);
}

TEST_F(SciterMockTestManagerTest, FileWithoutEveryKeyFailsTheCall)
{
    testing::writeFile(folder / "mock_test_config.toml",
                       "[ZelvaneLauncherMockTestConfig]\n"
                       "b_enable_login_manual_success = true\n");
    // One key out of six is enough to fail the call.
    EXPECT_EQ(typeOf(call("reloadMockTests")), sciter::ValueType::ErrorString);
}

}
}
