/*
 * Registers the launcher's named virtual paths with the engine's virtual file system manager:
 * local folders relative to the working folder, a per-user folder under local app data, and web
 * addresses built from webOrigin. It fetches the manager through the handle, and uimain calls it
 * only after engineHost.launch.
 */
#include "zelvane/Launcher/VirtualPaths.h"

#include <string>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Launcher/WebEndpoints.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

namespace zelvane {

void setupVirtualPaths(EngineHandle handle)
{
    auto* vfs = handle.getManager<VirtualFileSystemManager>();
    // The path operator builds, for example, "<LocalAppData>/Zelvane/Zelvane Launcher" from the
    // known folder.
    const auto userSecretsDir = vfs->getKnownFolder(KnownFolder::LocalAppData) / "Zelvane" / "Zelvane Launcher";
    // Built once because both login paths map to this same address, so e-mail-and-password and
    // token logins post to one endpoint.
    const std::string loginEndpoint = webOrigin(WebHost::accountApi) + "/v1/account/session-login";

    vfs->mapPath("/UserSecretsDir", userSecretsDir);
    vfs->mapPath("/LauncherConfigDir", "./config");
    vfs->mapPath("/LauncherSelfUpdateDirectory", "./self_update");
    vfs->mapPath("/AccountPageURL", webOrigin(WebHost::accountSite));
    vfs->mapPath("/PatchNotesURL", webOrigin(WebHost::gameSite) + "/patch-notes");
    vfs->mapPath("/LauncherArticlesURL", webOrigin(WebHost::gameSite) + "/launcher_data/launcher_data_articles.json");
    vfs->mapPath("/LauncherInfoJson", webOrigin(WebHost::launcherInfo) + "/info/launcher_data_launcher_info.json");
    vfs->mapPath("/KYFileManifestJson", webOrigin(WebHost::contentDelivery) + "/file/kyrrit/ky_file_manifest.json");
    vfs->mapPath("/SciterDataDir", "this://app");
    vfs->mapPath("/LoginWithEmailAndPassEndpoint", loginEndpoint);
    vfs->mapPath("/LoginWithTokenEndpoint", loginEndpoint);
}

}
