/*
 * Checks the mounts that setupVirtualPaths adds to an engine. Each virtual path resolves through
 * the VirtualFileSystemManager to a relative launcher folder, the app archive, an address built
 * from the BuildSettings hosts, or a folder under XDG_DATA_HOME.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Launcher/BuildSettings.h"
#include "zelvane/Launcher/VirtualPaths.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

TEST(VirtualPathsTest, MountsTheLauncherFoldersAndEndpoints)
{
    testing::TemporaryFolder dataHome;
    // Points XDG_DATA_HOME at a temporary folder, replacing any value, before the engine and its
    // mounts are made. /UserSecretsDir then resolves to a known path, and no real user data is
    // touched.
    setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    Engine engine("ZelvaneLauncher");
    setupVirtualPaths(engine.getHandle());
    auto* vfs = engine.getManager<VirtualFileSystemManager>();
    const std::string api = "https://" + std::string(settings::accountApiHost);
    const std::string game = "https://" + std::string(settings::gameSiteHost);

    // Login with email and password and login with a token both expect the same session-login
    // endpoint.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/LauncherConfigDir", "./config"},
        {"/LauncherSelfUpdateDirectory", "./self_update"},
        {"/SciterDataDir", "this://app"},
        {"/AccountPageURL", "https://" + std::string(settings::accountSiteHost)},
        {"/PatchNotesURL", game + "/patch-notes"},
        {"/LauncherArticlesURL", game + "/launcher_data/launcher_data_articles.json"},
        {"/LauncherInfoJson",
         "https://" + std::string(settings::launcherInfoHost) + "/info/launcher_data_launcher_info.json"},
        {"/KYFileManifestJson",
         "https://" + std::string(settings::contentDeliveryHost) + "/file/kyrrit/ky_file_manifest.json"},
        {"/LoginWithEmailAndPassEndpoint", api + "/v1/account/session-login"},
        {"/LoginWithTokenEndpoint", api + "/v1/account/session-login"},
        {"/UserSecretsDir", (dataHome.path() / "Zelvane" / "Zelvane Launcher").string()},
    };
    for (const auto& [virtualPath, target] : cases) {
        // The virtual path is streamed with the failure, so it names the mount that resolved
        // wrongly.
        EXPECT_EQ(vfs->resolvePath(virtualPath).string(), target) << virtualPath;
    }
}

}
}
