/*
 * Keeps a tree of mounts that map virtual paths to real folders, guarded by treeLock. mapPath adds
 * or updates a mount, and resolvePath finds the deepest mount above a path and appends the rest.
 * Paths are normalised before either, and known folders come from a once-per-process cache.
 */
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

#include <algorithm>
#include <mutex>

#include "zelvane/Assert.h"
#include "zelvane/Engine/Engine.h"
#include "zelvane/VirtualFileSystem/KnownFolders.h"

namespace zelvane {

namespace {

// Lexically normal form with "\" read as a separator too; a trailing separator
// names the same mount as the path without it.
std::filesystem::path normalise(const std::filesystem::path& vfsPath)
{
    std::string text = vfsPath.generic_string();
    std::replace(text.begin(), text.end(), '\\', '/');
    // Example: "/data\saves\" becomes "/data/saves/", then "/data/saves" once the empty last
    // element is dropped; "/" stays as it is.
    auto normal = std::filesystem::path(text).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

std::filesystem::path firstElementBelow(const std::filesystem::path& path, const std::filesystem::path& base)
{
    const auto relative = path.lexically_relative(base);
    // For /data/saves/a under /data this is "saves".
    return relative.empty() ? std::filesystem::path() : *relative.begin();
}

std::shared_ptr<VfsNode> childNamed(const VfsNode& node, const std::filesystem::path& name)
{
    for (const auto& child : node.children) {
        if (child->virtualPath.filename() == name) {
            return child;
        }
    }
    return nullptr;
}

}

void VirtualFileSystemManager::onCreate(const EngineKey& key)
{
    Manager::onCreate(key);
    // The root mount starts with an empty real path.
    root = std::make_shared<VfsNode>("/", "");
}

void VirtualFileSystemManager::mapPath(const std::filesystem::path& vfsPath, const std::filesystem::path& realPath)
{
    const auto path = normalise(vfsPath);
    std::unique_lock lock(treeLock);
    findOrCreateNode(root, path)->realPath = realPath;
}

std::filesystem::path VirtualFileSystemManager::resolvePath(const std::filesystem::path& vfsPath) const
{
    ZELVANE_ASSERT(vfsPath.string()[0] == '/');
    std::shared_lock lock(treeLock);
    const auto path = normalise(vfsPath);
    const auto node = findNode(root, path);
    // A path under no mount gives the root's real path without its remainder.
    if (node == root) {
        return root->realPath;
    }
    if (path == node->virtualPath) {
        return node->realPath;
    }
    // With /data mapped to /srv/d, /data/saves/a.bin resolves to /srv/d/saves/a.bin.
    return node->realPath / path.lexically_relative(node->virtualPath);
}

std::shared_ptr<VfsNode> VirtualFileSystemManager::findNode(const std::shared_ptr<VfsNode>& node,
                                                           const std::filesystem::path& path) const
{
    if (path == node->virtualPath || node->children.empty()) {
        return node;
    }
    auto child = childNamed(*node, firstElementBelow(path, node->virtualPath));
    // When no child matches the next element the search stops here, so the deepest mount on the
    // path wins.
    return child ? findNode(child, path) : node;
}

std::shared_ptr<VfsNode> VirtualFileSystemManager::findOrCreateNode(const std::shared_ptr<VfsNode>& node,
                                                                   const std::filesystem::path& path)
{
    if (path == node->virtualPath) {
        return node;
    }
    if (path.parent_path() == node->virtualPath) {
        for (const auto& child : node->children) {
            // Mapping the same path again finds its node, so mapPath only replaces its real path.
            if (child->virtualPath == path) {
                return child;
            }
        }
        // New mounts start with an empty real path, which mapPath sets straight after.
        node->children.push_back(std::make_shared<VfsNode>(path, ""));
        return node->children.back();
    }
    // A mount deeper down needs its parent mounted first.
    auto parentMount = childNamed(*node, firstElementBelow(path, node->virtualPath));
    ZELVANE_ASSERT(parentMount);
    return findOrCreateNode(parentMount, path);
}

std::filesystem::path VirtualFileSystemManager::getKnownFolder(KnownFolder folder) const
{
    return cachedKnownFolder(folder);
}

}
