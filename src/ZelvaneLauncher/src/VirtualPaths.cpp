#include "zelvane/Launcher/VirtualPaths.h"

#include <string>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Launcher/BuildSettings.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

namespace zelvane {

namespace {

std::string https(std::string_view host, std::string_view path = "")
{
    return "https://" + std::string(host) + std::string(path);
}

}

void setupVirtualPaths(EngineHandle handle)
{
    auto* vfs = handle.getManager<VirtualFileSystemManager>();
    const auto userSecretsDir = vfs->getKnownFolder(KnownFolder::LocalAppData) / "Zelvane" / "Zelvane Launcher";
    const std::string loginEndpoint = https(settings::accountApiHost, "/v1/account/session-login");

    vfs->mapPath("/UserSecretsDir", userSecretsDir);
    vfs->mapPath("/LauncherConfigDir", "./config");
    vfs->mapPath("/LauncherSelfUpdateDirectory", "./self_update");
    vfs->mapPath("/AccountPageURL", https(settings::accountSiteHost));
    vfs->mapPath("/PatchNotesURL", https(settings::gameSiteHost, "/patch-notes"));
    vfs->mapPath("/LauncherArticlesURL", https(settings::gameSiteHost, "/launcher_data/launcher_data_articles.json"));
    vfs->mapPath("/LauncherInfoJson", https(settings::launcherInfoHost, "/info/launcher_data_launcher_info.json"));
    vfs->mapPath("/KYFileManifestJson", https(settings::contentDeliveryHost, "/file/kyrrit/ky_file_manifest.json"));
    vfs->mapPath("/SciterDataDir", "this://app");
    vfs->mapPath("/LoginWithEmailAndPassEndpoint", loginEndpoint);
    vfs->mapPath("/LoginWithTokenEndpoint", loginEndpoint);
}

}
