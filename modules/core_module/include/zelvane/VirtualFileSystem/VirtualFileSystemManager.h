#pragma once

#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "zelvane/Engine/Manager.h"
#include "zelvane/VirtualFileSystem/KnownFolder.h"

namespace zelvane {

// One mount of the virtual tree: a virtual path and the folder, URL or archive
// location it stands for.
class VfsNode : public std::enable_shared_from_this<VfsNode> {
public:
    VfsNode(std::filesystem::path virtualPath, std::filesystem::path realPath)
        : virtualPath(std::move(virtualPath)), realPath(std::move(realPath))
    {
    }

    std::filesystem::path virtualPath;
    std::filesystem::path realPath;
    std::vector<std::shared_ptr<VfsNode>> children;
};

// Turns virtual paths ("/LauncherConfigDir/launcher_config.toml") into real
// paths or URLs, hands out the known folders, and opens folders to the users group.
class VirtualFileSystemManager : public Manager {
public:
    using Manager::Manager;

    static std::string_view getManagerName() { return "VirtualFileSystemManager"; }

    void onCreate(const EngineKey& key) override;

    void mapPath(const std::filesystem::path& vfsPath, const std::filesystem::path& realPath);
    // An unmounted virtual path resolves to an empty path.
    std::filesystem::path resolvePath(const std::filesystem::path& vfsPath) const;
    std::filesystem::path getKnownFolder(KnownFolder folder) const;
    // Grants the group "users" full access to `folder` and everything below it,
    // inherited by what is created there later. Logs and returns false on failure.
    bool winOS_setFolderPermissionForUsersGroup(const std::filesystem::path& folder);

private:
    std::shared_ptr<VfsNode> findNode(const std::shared_ptr<VfsNode>& node, const std::filesystem::path& path) const;
    std::shared_ptr<VfsNode> findOrCreateNode(const std::shared_ptr<VfsNode>& node, const std::filesystem::path& path);

    mutable std::shared_mutex treeLock;
    std::shared_ptr<VfsNode> root;
};

}
